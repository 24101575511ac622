/*
 * Picks an archive's cover picture in one pass over the catalog. A picture named cover beats any
 * other; among equals, the one with the smallest natural path key wins, and the earlier item wins
 * a tie.
 */
#include "thumbnails/archive_cover.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "archive/archive_catalog.h"
#include "core/natural_order.h"
#include "thumbnails/thumbnail_maker.h"

namespace {

// Folder by folder, so that "ch2/01.jpg" comes before "ch10/01.jpg" and a folder's own pictures
// are compared with its subfolders' names.
std::vector<QString> NaturalPathKey(std::string_view path) {
    std::vector<QString> key;
    // Empty parts are skipped, so "a//b" and "a/b/" get the same key as "a/b".
    for (const QString& part : QString::fromUtf8(path.data(), qsizetype(path.size())).split(u'/', Qt::SkipEmptyParts))
        key.push_back(NaturalSortKey(part));
    return key;
}

// Compares the name up to its last dot: "Cover.PNG" and "cover" match, "cover.tar.jpg" does not.
bool NamedCover(std::string_view name) {
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const qsizetype dot = text.lastIndexOf(u'.');
    return (dot < 0 ? text : text.left(dot)).compare(u"cover", Qt::CaseInsensitive) == 0;
}

}  // namespace

int32_t ChooseArchiveCover(const TOVArchiveCatalog& catalog) {
    int32_t best = -1;
    bool bestNamed = false;
    std::vector<QString> bestKey;
    for (int32_t i = 0; i < catalog.Count(); ++i) {
        if (catalog.ItemIsFolder(i) || !IsThumbnailCandidate(std::string(catalog.ItemName(i)))) continue;
        const bool named = NamedCover(catalog.ItemName(i));
        // Once a named cover is held, unnamed pictures are skipped before their key is built.
        if (best >= 0 && bestNamed && !named) continue;
        std::vector<QString> key = NaturalPathKey(catalog.ItemPath(i));
        if (best < 0 || (named && !bestNamed) || key < bestKey) {
            best = i;
            bestNamed = named;
            bestKey = std::move(key);
        }
    }
    return best;
}
