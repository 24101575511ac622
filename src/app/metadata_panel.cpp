/*
 * Builds and fills the panel: a title above two tabs, a scrollable form of summary rows and a
 * two-column tree of every tag. Show replaces whatever was shown. It keeps the given metadata,
 * empties the form and tree, then rebuilds rows from Summary and Tags. Clear is Show with null,
 * which leaves only the "No picture" title, and the constructor ends with it, so the panel starts
 * in that state.
 */
#include "app/metadata_panel.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

TOVMetadataPanel::TOVMetadataPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("MetadataPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    title_ = new QLabel(this);
    title_->setObjectName("MetadataTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);
    auto* scroll = new QScrollArea(tabs_);
    scroll->setWidgetResizable(true);
    summary_ = new QWidget(scroll);
    summary_->setObjectName("MetadataSummary");
    form_ = new QFormLayout(summary_);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    scroll->setWidget(summary_);
    tabs_->addTab(scroll, "Summary");
    all_ = new QTreeWidget(tabs_);
    all_->setObjectName("MetadataAll");
    all_->setHeaderLabels({"Entry", "Value"});
    all_->setRootIsDecorated(false);
    all_->setUniformRowHeights(true);
    all_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tabs_->addTab(all_, "All Entries");
    Clear();
}

void TOVMetadataPanel::Clear() { Show(nullptr, {}); }

void TOVMetadataPanel::Show(std::shared_ptr<const TOVPictureMetadata> metadata, const QString& name) {
    metadata_ = std::move(metadata);
    while (form_->rowCount() > 0) form_->removeRow(0);
    all_->clear();
    // The name is shown only with metadata; a null pointer always shows "No picture".
    title_->setText(metadata_ ? name : "No picture");
    if (!metadata_) return;
    for (const TOVPictureMetadata::TField& field : metadata_->Summary) {
        auto* value = new QLabel(summary_);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // Only a field named "Position" whose metadata also holds a Position value becomes a link;
        // otherwise it is plain text like the rest.
        if (field.Name == "Position" && metadata_->Position) {
            // The link opens in the desktop's map program; the text stays selectable.
            const QString uri = QString::fromStdString(GeoUri(*metadata_->Position));
            value->setTextFormat(Qt::RichText);
            // Both the link and the shown text are HTML-escaped, so a "<" or "&" in them cannot
            // break the rich text.
            value->setText(QString("<a href=\"%1\">%2</a>").arg(uri.toHtmlEscaped(), QString::fromStdString(field.Value).toHtmlEscaped()));
            value->setObjectName("MetadataPosition");
            // The label is the connection's context, so the handler goes when removeRow deletes
            // the label.
            connect(value, &QLabel::linkActivated, value, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
        } else {
            value->setTextFormat(Qt::PlainText);
            value->setText(QString::fromStdString(field.Value));
        }
        form_->addRow(QString::fromStdString(field.Name) + ":", value);
    }
    // With no summary rows, one full-width row says why: the read error if there is one, otherwise
    // that the picture holds nothing.
    if (metadata_->Summary.empty()) {
        auto* none = new QLabel(metadata_->Error.empty() ? "The picture says nothing about itself."
                                                         : "No metadata: " + QString::fromStdString(metadata_->Error),
                                summary_);
        none->setWordWrap(true);
        none->setTextFormat(Qt::PlainText);
        form_->addRow(none);
    }
    QList<QTreeWidgetItem*> items;
    for (const TOVPictureMetadata::TField& tag : metadata_->Tags)
        items.push_back(new QTreeWidgetItem(QStringList{QString::fromStdString(tag.Name), QString::fromStdString(tag.Value)}));
    all_->addTopLevelItems(items);  // the tree owns them
}
