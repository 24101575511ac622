#pragma once
// The metadata panel beside the preview: what the current picture says about itself, a summary
// (with the position as a link the desktop's map program opens) and every entry in a second
// tab. It only shows what it is given; the metadata is read where the picture is decoded. GUI
// thread.
#include <QWidget>
#include <memory>

#include "metadata/picture_metadata.h"

class QFormLayout;
class QLabel;
class QTabWidget;
class QTreeWidget;

class TOVMetadataPanel : public QWidget {
    Q_OBJECT
public:
    explicit TOVMetadataPanel(QWidget* parent = nullptr);

    // The current picture's metadata (named for the panel's title); null shows nothing.
    void Show(std::shared_ptr<const TOVPictureMetadata> metadata, const QString& name);
    void Clear();
    const TOVPictureMetadata* Shown() const { return metadata_.get(); }

private:
    std::shared_ptr<const TOVPictureMetadata> metadata_;
    QLabel* title_;
    QTabWidget* tabs_;
    QWidget* summary_;
    QFormLayout* form_;
    QTreeWidget* all_;
};
