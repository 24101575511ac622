// The thumbnail view's entries without a widget: the filter's forms over each field, stable ids
// through a sort and a delete, and the archive items' catalogues, kept once and let go.
#include <gtest/gtest.h>

#include <QDate>

#include "archive/archive_catalog.h"
#include "mview/mview_entry_model.h"
#include "support/archive_loading.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

// Days from 30 Dec 1899, so whole numbers are dates and the fraction is the time of day; for
// example, Day(1899, 12, 31) gives 1.
double Day(int year, int month, int day) { return double(QDate(1899, 12, 30).daysTo(QDate(year, month, day))); }

// Appends one record per name in the given order; `Names` reads them back in the model's current
// order.
struct TModel {
    explicit TModel(const std::vector<std::string>& names) {
        for (const std::string& name : names) model.List().Insert(model.Count()).FileName = name;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < model.Count(); ++i) names.push_back(model.At(i)->FileName);
        return names;
    }
    TOVMEntryModel model;
};

TEST(MViewEntryModel, TheFilterLetsThroughByItsFormOverEachField) {
    TModel m({"/a/Alpha.jpg", "/a/beta.png", "/a/Gamma.JPG", "/a/delta.gif"});
    const int64_t sizes[] = {100, 2000, 50000, 7};
    const int64_t areas[] = {640 * 480, 4000 * 3000, 10, 0};
    const double created[] = {Day(2019, 5, 1), Day(2020, 1, 1), Day(2021, 3, 3), Day(2020, 1, 2)};
    const char* tops[] = {"sunrise", "beach", "sunset", "night"};
    // Only the file size is stored on the records; area, date and top text reach the filter
    // through `sources`, indexed by the record's position.
    for (int i = 0; i < 4; ++i) m.model.At(i)->FileSize = sizes[i];
    TOVFilterSources sources;
    // Gives text only for the top-text field, so the other fields have nothing to match against
    // here.
    sources.Text = [&](int index, TOVOvantaMViewSortBy field) {
        return field == ovsbTopText ? std::string(tops[index]) : std::string();
    };
    sources.Area = [&](int index) { return areas[index]; };
    sources.Date = [&](int index, bool) { return created[index] + 0.75; };  // the time of day never counts

    // As the results show, matching ignores case. A bare word matches anywhere in the name ("ta"
    // finds beta and delta). A quoted name must match whole. A bound that is not a number
    // ("<lots") lets everything through. `#` picks positions, so "#3+,x" keeps index 3 and later,
    // and the stray x removes nothing.
    const struct {
        TOVOvantaMViewSortBy field;
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {ovsbFilenameWithoutPath, "*.jpg", {"/a/Alpha.jpg", "/a/Gamma.JPG"}},
        {ovsbFilenameWithoutPath, "b*", {"/a/beta.png"}},
        {ovsbFilenameWithoutPath, "\"alpha.jpg\"", {"/a/Alpha.jpg"}},
        {ovsbFilenameWithoutPath, "ta", {"/a/beta.png", "/a/delta.gif"}},
        {ovsbFileExtension, "PNG", {"/a/beta.png"}},
        {ovsbFileSize, "<=2000", {"/a/Alpha.jpg", "/a/beta.png", "/a/delta.gif"}},
        {ovsbFileSize, ">1000", {"/a/beta.png", "/a/Gamma.JPG"}},
        {ovsbFileSize, "<lots", {"/a/Alpha.jpg", "/a/beta.png", "/a/Gamma.JPG", "/a/delta.gif"}},
        {ovsbImageSize, ">1000000", {"/a/beta.png"}},
        {ovsbCreateDate, "<=2020-01-01", {"/a/Alpha.jpg", "/a/beta.png"}},
        {ovsbCreateDate, "=2020-01-02", {"/a/delta.gif"}},
        {ovsbTopText, "sun*", {"/a/Alpha.jpg", "/a/Gamma.JPG"}},
        {ovsbFilename, "#0, 2-3", {"/a/Alpha.jpg", "/a/Gamma.JPG", "/a/delta.gif"}},
        {ovsbFilename, "#3+,x", {"/a/delta.gif"}},
        {ovsbFilename, "*", {"/a/Alpha.jpg", "/a/beta.png", "/a/Gamma.JPG", "/a/delta.gif"}},
        {ovsbNone, "nothing", {"/a/Alpha.jpg", "/a/beta.png", "/a/Gamma.JPG", "/a/delta.gif"}},
    };
    // Each case sets both the filter and its field before `ApplyFilter`, which returns one
    // visibility flag per record in index order.
    for (const auto& c : cases) {
        m.model.SetFilter(c.filter);
        m.model.SetFilterField(c.field);
        const std::vector<bool> visible = m.model.ApplyFilter(sources);
        std::vector<std::string> shown;
        for (int i = 0; i < m.model.Count(); ++i) {
            const TOVImageInfo& e = *m.model.At(i);
            EXPECT_EQ(e.Position, i);
            EXPECT_EQ(e.Hidden, !visible[size_t(i)]);
            if (e.Hidden) {
                EXPECT_EQ(e.Row, -1) << "a hidden entry keeps no row";
            }
            if (!e.Hidden) shown.push_back(e.FileName);
        }
        EXPECT_EQ(shown, c.shown) << c.filter << " on field " << int(c.field);
    }
}

// Names that only a natural, case-blind sort puts in the order 2, 3, 10.
TEST(MViewEntryModel, IdsFollowTheirRecordsThroughASortAndADelete) {
    TModel m({"/b/img10.jpg", "/b/img2.jpg", "/b/IMG3.jpg"});
    std::map<std::string, uint64_t> ids;
    for (int i = 0; i < 3; ++i) {
        // Positions are numbered before the sort; the check after the sort shows that `IndexOfId`
        // no longer relies on this numbering.
        m.model.At(i)->Position = i;
        ids[m.model.At(i)->FileName] = m.model.At(i)->EntryId;
        // A file name is copied into each record's parameters, so the later check shows the
        // parameters were reordered together with the records.
        m.model.List().Params().At(i).FileName = m.model.At(i)->FileName;  // the parameters follow the records
    }
    EXPECT_FALSE(m.model.Sort(ovsbCustom, 0, {})) << "a custom order is left as it is";
    EXPECT_EQ(m.model.SortKey(), ovsbCustom);
    ASSERT_TRUE(m.model.Sort(ovsbNaturalFilename, 0, {}));
    EXPECT_EQ(m.Names(), (std::vector<std::string>{"/b/img2.jpg", "/b/IMG3.jpg", "/b/img10.jpg"}));
    for (int i = 0; i < 3; ++i) {
        const std::string& name = m.model.At(i)->FileName;
        EXPECT_EQ(m.model.IndexOfId(ids[name]), i) << name << ": its numbering from before the sort is stale";
        EXPECT_EQ(m.model.List().Params().At(i).FileName, name);
    }
    // Deleting img2 at index 0 moves img10 from index 2 to 1, and the id of the deleted record is
    // no longer found.
    m.model.List().Delete(0);
    EXPECT_EQ(m.model.IndexOfId(ids["/b/img2.jpg"]), -1);
    EXPECT_EQ(m.model.IndexOfId(ids["/b/img10.jpg"]), 1);
}

// Builds two small stored zips and watches, through weak pointers, how long their catalogues live
// while the records refer to them.
TEST(MViewEntryModel, ArchiveItemsKeepEachCatalogueOnceAndLetThemGo) {
    testsupport::PrepareArchiveLoading();
    testsupport::ForgetArchives();
    testsupport::TempDir dir;
    for (const char* name : {"one.zip", "two.zip"}) {
        testsupport::ZipBuilder zip;
        zip.AddStored("a.txt", "a");
        zip.AddStored("b.txt", "b");
        zip.Save(dir / name);
    }
    std::weak_ptr<TOVArchiveCatalog> one, two;
    {
        // Three records sit inside the two archives and a fourth is a plain file; the block ends
        // the model's life after the checks.
        TModel m({"/x/one.zip/a.txt", "/x/one.zip/b.txt", "/x/two.zip/b.txt", "/x/plain.txt"});
        auto first = TOVArchiveCatalog::Open(dir / "one.zip");
        auto second = TOVArchiveCatalog::Open(dir / "two.zip");
        ASSERT_TRUE(first && second);
        one = first, two = second;
        // The catalogue is given with an item number; both items of `one.zip` share one slot.
        m.model.SetArchiveItem(*m.model.At(0), {first, 0});
        m.model.SetArchiveItem(*m.model.At(1), {first, 1});
        m.model.SetArchiveItem(*m.model.At(2), {second, 1});
        m.model.SetFilledCatalog(second);
        EXPECT_EQ(m.model.At(0)->ArchiveSlot, m.model.At(1)->ArchiveSlot) << "one catalogue, one slot";
        EXPECT_EQ(m.model.ArchiveItemOf(*m.model.At(1)).Catalog, first);
        EXPECT_EQ(m.model.ArchiveItemOf(*m.model.At(1)).Item, 1);
        EXPECT_EQ(m.model.ArchiveItemOf(*m.model.At(2)).Catalog, second);
        EXPECT_FALSE(m.model.ArchiveItemOf(*m.model.At(3)).Catalog) << "a file of no archive";
        // After the test support forgets its archives and the local pointers are reset, the first
        // catalogue is still alive, so only the model can be keeping it.
        testsupport::ForgetArchives();
        first.reset(), second.reset();
        EXPECT_FALSE(one.expired()) << "the records' items hold their catalogue";
        // Both calls are made before expiry is checked, so this test does not show which of them
        // releases the catalogues.
        m.model.List().Clear();
        m.model.ForgetArchives();
        EXPECT_TRUE(one.expired() && two.expired()) << "forgotten with the records";
    }
}

}  // namespace
