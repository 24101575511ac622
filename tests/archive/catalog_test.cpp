// Archive catalogues over archives made at test time: the item table against the reader, lookup
// by path, folder children, reuse and reopening, several threads, batch extraction and
// cancellation, passwords asked once and never from workers, multi-volume sets.
#include "archive/archive_catalog.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "archive/seven_zip_reader.h"
#include "archive_test_fixture.h"
#include "core/global_settings.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "archive/password_broker.h"
#include "platform/exceptions.h"
#include "support/zip_builder.h"

using namespace archivetest;

namespace {

// Bytes that do not compress, different for each seed.
std::string NoiseBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // Seed 0 starts the state at 1, not 0. A zero state would stay zero under the shifts below.
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        // Three xorshift steps advance the state for each byte, and only its top 8 bits become the
        // byte. The same seed therefore always yields the same bytes.
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        c = char(state >> 24);
    }
    return bytes;
}

std::string Text(TOVMemoryStream& stream) { return StreamText(stream); }

class CatalogTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        // Catalogues cached by earlier tests are dropped and the remembered password is cleared.
        // Each test therefore starts without reuse and without a candidate password.
        TOVArchiveCatalog::ForgetAll();
        SetLastGoodPassword("");
        // The query hands out queued answers in order and counts every call, including calls made
        // when the queue is empty. In that case it returns false, which stands for the user
        // declining.
        SetPasswordInputQuery([this](const std::string&, const std::string&, std::string& text) {
            ++prompts;
            if (answers.empty()) return false;
            text = answers.front();
            answers.erase(answers.begin());
            return true;
        });
    }
    void TearDown() override {
        // The query is cleared before the fixture goes away, because the lambda captures this. A
        // later query would otherwise reach a destroyed object.
        SetPasswordInputQuery(nullptr);
        TOVArchiveCatalog::ForgetAll();
    }
    std::string Extract(TOVArchiveCatalog& catalog, const std::string& path) {
        TOVMemoryStream out;
        std::string error;
        // A path that is not found gives index -1, and ExtractInto then reports an error. The
        // reason is wrapped in angle brackets so it cannot be mistaken for item content.
        if (!testsupport::ExtractInto(catalog, catalog.IndexOfPath(path), out, error)) return "<" + error + ">";
        return Text(out);
    }
    // Files a.bin ... of noise in the folder "noise" below the source tree.
    void WriteNoise(int count, size_t size) {
        // File i is named n(100+i).bin and seeded with i; for example, i=7 gives n107.bin. Tests
        // recover the seed by parsing name characters 1 to 3 and subtracting 100.
        for (int i = 0; i < count; ++i)
            testsupport::WriteFile(SourceTree() + "/noise/n" + std::to_string(100 + i) + ".bin", NoiseBytes(size, uint32_t(i)));
    }
    // Passwords the query will hand out, consumed from the front.
    std::vector<std::string> answers;
    // Every call of the query, answered or declined.
    int prompts = 0;
};

}  // namespace

TEST_F(CatalogTest, ItemTableEqualsWhatTheReaderReads) {
    // The same tree is packed as zip, 7z and tar, so the catalogue is compared with the reader for
    // each format.
    MakeArchive("zip -q -r ../t.zip top.txt sub && 7z a -bd ../t.7z top.txt sub >/dev/null && "
                "tar cf ../t.tar top.txt sub");
    for (const char* name : {"t.zip", "t.7z", "t.tar"}) {
        SCOPED_TRACE(name);
        auto catalog = TOVArchiveCatalog::Open(work / name);
        I7zArchiveReaderPtr reader = Open(work / name);
        ASSERT_EQ(catalog->Count(), reader->ItemCount());
        // More than three items means at least one folder entry besides the three files.
        ASSERT_GT(catalog->Count(), 3);
        for (int32_t i = 0; i < catalog->Count(); ++i) {
            std::string path = reader->ItemPath(i);
            // Folder paths from the reader may end in a slash, but the catalogue keeps them
            // without it, so the slash is dropped before comparing.
            if (!path.empty() && path.back() == '/') path.pop_back();
            EXPECT_EQ(catalog->ItemPath(i), path);
            EXPECT_EQ(catalog->ItemName(i), ov::ExtractFileName(path));
            EXPECT_EQ(catalog->ItemSize(i), reader->ItemSize(i));
            EXPECT_EQ(catalog->ItemIsFolder(i), reader->ItemIsFolder(i));
            EXPECT_EQ(catalog->ItemIsEncrypted(i), reader->ItemIsEncrypted(i));
            EXPECT_EQ(catalog->ItemEditDate(i), reader->ItemEditDate(i));
            EXPECT_EQ(catalog->ItemCreateDate(i), reader->ItemCreateDate(i));
            // IndexOfPath must map each listed path back to its own index.
            EXPECT_EQ(catalog->IndexOfPath(path), i);
        }
        EXPECT_EQ(Extract(*catalog, "sub/inner.txt"), kInnerText);
        EXPECT_EQ(Extract(*catalog, "sub/deeper/d.bin"), DeepBytes());
    }
}

TEST_F(CatalogTest, LookupPrefersTheExactPathAndFallsBackToAnotherCase) {
    testsupport::WriteFile(SourceTree() + "/case/A.txt", "upper");
    testsupport::WriteFile(SourceTree() + "/case/a.txt", "lower");
    testsupport::WriteFile(SourceTree() + "/case/Only.TXT", "only");
    MakeArchive("zip -q -r ../case.zip case");
    auto catalog = TOVArchiveCatalog::Open(work / "case.zip");
    I7zArchiveReaderPtr reader = Open(work / "case.zip");
    struct Case {
        const char* path;
        const char* content;
    };
    // The cases cover an exact match winning over a case-insensitive one (a.txt and A.txt both
    // exist), a leading slash being ignored, and a lone case-different match still being found.
    for (const Case& c : {Case{"case/a.txt", "lower"}, Case{"case/A.txt", "upper"}, Case{"/case/a.txt", "lower"},
                          Case{"case/only.txt", "only"}, Case{"CASE/ONLY.TXT", "only"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Extract(*catalog, c.path), c.content);
        EXPECT_EQ(ExtractText(*reader, c.path), c.content);
    }
    EXPECT_EQ(catalog->IndexOfPath("case/b.txt"), -1);
    EXPECT_EQ(reader->IndexOfPath("case/b.txt"), -1);
    // An empty path finds nothing, just as an absent one does.
    EXPECT_EQ(catalog->IndexOfPath(""), -1);
}

// A tar block of 512 bytes: name, mode, sizes and type at their offsets, the checksum last.
std::string TarHeader(const std::string& name, size_t size, char type) {
    std::string block(512, '\0');
    // At most 99 name bytes are copied, so the 100-byte field keeps a NUL. The deep path later
    // travels in a pax record instead.
    block.replace(0, std::min<size_t>(name.size(), 99), name.substr(0, 99));
    // Mode, uid and gid are 7 octal digits plus NUL in 8-byte fields. Size and mtime below are 11
    // digits plus NUL in 12-byte fields.
    std::snprintf(&block[100], 8, "%07o", 0644);
    std::snprintf(&block[108], 8, "%07o", 0);
    std::snprintf(&block[116], 8, "%07o", 0);
    std::snprintf(&block[124], 12, "%011zo", size);
    std::snprintf(&block[136], 12, "%011o", 0);
    block[156] = type;
    // The magic with its NUL at 257 and version "00" at 263 mark a POSIX ustar header.
    block.replace(257, 6, std::string("ustar\0", 6));
    block.replace(263, 2, "00");
    // While summing, the checksum field counts as eight spaces. It is then written as six octal
    // digits, with snprintf's NUL at 154 and a space at 155.
    block.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(&block[148], 8, "%06o", sum);
    block[155] = ' ';
    return block;
}

std::string Padded(std::string data) {
    // Rounds up to whole 512-byte blocks: 3 bytes become 512, 512 stay 512, and 513 become 1024.
    // Empty data stays empty.
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A pax record "<length> path=<path>\n", the length counting its own digits.
std::string PaxPath(const std::string& path) {
    const std::string body = " path=" + path + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
}

TEST_F(CatalogTest, AHostilelyDeepPathCostsNoStackAndIsLeftOutOfTheFolders) {
    // 200,000 nested folders in one pax path (400 KB of "d/"), beside an ordinary file.
    std::string deep;
    // 400,000 bytes of "d/", giving a 400,005-byte path with x.txt.
    for (int i = 0; i < 200000; ++i) deep += "d/";
    deep += "x.txt";
    const std::string record = PaxPath(deep);
    // Type 'x' is a pax extended header whose path record renames the next entry, deep.txt. Two
    // zero blocks end the archive.
    std::string tar = TarHeader("PaxHeader", record.size(), 'x') + Padded(record) + TarHeader("deep.txt", 1, '0') +
                      Padded("x") + TarHeader("top.txt", 3, '0') + Padded("top") + std::string(1024, '\0');
    testsupport::WriteFile(work / "deep.tar", tar);
    auto catalog = TOVArchiveCatalog::Open(work / "deep.tar");
    // The pax header is not an item, which leaves two: the deep file and top.txt.
    ASSERT_EQ(catalog->Count(), 2);
    EXPECT_EQ(catalog->ItemPath(0).size(), deep.size());  // the item itself is listed
    const auto root = catalog->Children("/");
    ASSERT_EQ(root.size(), 1u);  // but not nested 200,000 folders deep
    EXPECT_EQ(root[0].Name, "top.txt");
    // 1,024 levels are still folders.
    std::string allowed;
    // 1,023 folder segments plus y.txt. The innermost folder, named without its trailing slash,
    // must list y.txt as its single child.
    for (int i = 0; i < 1023; ++i) allowed += "e/";
    testsupport::ZipBuilder zip;
    zip.AddStored(allowed + "y.txt", "y");
    zip.Save(work / "allowed.zip");
    auto nested = TOVArchiveCatalog::Open(work / "allowed.zip");
    EXPECT_EQ(nested->Children(allowed.substr(0, allowed.size() - 1)).size(), 1u);
}

TEST_F(CatalogTest, ChildrenIncludeFoldersKnownOnlyFromDeeperPaths) {
    // zip -D stores no folder items: sub and sub/deeper exist only through the file paths.
    MakeArchive("zip -q -r -D ../nofolders.zip top.txt sub && zip -q -r ../folders.zip top.txt sub");
    // Each child becomes its name, plus "/" for a folder and "*" when it has no item of its own
    // (Index < 0). One string then shows a whole listing.
    auto names = [](const std::vector<TOVCatalogChild>& children) {
        std::string text;
        for (const auto& c : children) text += c.Name + (c.IsFolder ? "/" : "") + (c.Index < 0 ? "*" : "") + " ";
        return text;
    };
    auto implicit = TOVArchiveCatalog::Open(work / "nofolders.zip");
    // An empty path, "/" and slash-bounded forms all name the same folder, and folders that only
    // appear inside file paths carry the star.
    EXPECT_EQ(names(implicit->Children("")), "sub/* top.txt ");
    EXPECT_EQ(names(implicit->Children("/")), "sub/* top.txt ");
    EXPECT_EQ(names(implicit->Children("sub")), "deeper/* inner.txt ");
    EXPECT_EQ(names(implicit->Children("/sub/deeper/")), "d.bin ");
    EXPECT_TRUE(implicit->Children("Sub").empty());  // folders match with their case
    EXPECT_TRUE(implicit->Children("missing").empty());

    auto explicitFolders = TOVArchiveCatalog::Open(work / "folders.zip");
    const auto root = explicitFolders->Children("/");
    ASSERT_EQ(root.size(), 2u);
    for (const auto& child : root) {
        EXPECT_GE(child.Index, 0) << child.Name;
        EXPECT_EQ(explicitFolders->ItemName(child.Index), child.Name);
    }
    // When folder items are stored, every child has an index.
    EXPECT_EQ(names(explicitFolders->Children("sub")).find('*'), std::string::npos);
}

TEST_F(CatalogTest, OneCataloguePerFileUntilTheFileChangesOnDisk) {
    MakeArchive("zip -q ../c.zip top.txt");
    auto first = TOVArchiveCatalog::Open(work / "c.zip");
    // Opening the same unchanged file returns the same shared object.
    EXPECT_EQ(TOVArchiveCatalog::Open(work / "c.zip"), first);
    EXPECT_EQ(first->Count(), 1);

    // The touch gives the new file a time different from the old one's, so the two differ on disk
    // even when both were written within one second.
    MakeArchive("rm ../c.zip && zip -q ../c.zip top.txt sub/inner.txt && touch -d '2030-01-01' ../c.zip");
    auto second = TOVArchiveCatalog::Open(work / "c.zip");
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Count(), 2);
    EXPECT_EQ(Extract(*second, "sub/inner.txt"), kInnerText);
    EXPECT_EQ(first->Count(), 1);  // a holder of the old one keeps a consistent table

    // A missing file and a file that is not an archive both throw.
    EXPECT_THROW(TOVArchiveCatalog::Open(work / "missing.zip"), EOV7zException);
    testsupport::WriteFile(work / "text.zip", "not an archive at all");
    EXPECT_THROW(TOVArchiveCatalog::Open(work / "text.zip"), EOV7zException);
}

TEST_F(CatalogTest, IndicesOutOfRangeReadAsAbsentAndNeverExtract) {
    // Four back ends read the same items: zip, tar, an ISO with Rock Ridge names, and a cabinet.
    MakeArchive("zip -q -r ../r.zip top.txt sub && tar cf ../r.tar top.txt sub && "
                "xorriso -as mkisofs -quiet -R -o ../r.iso . 2>/dev/null && "
                "gcab -c ../r.cab top.txt sub/inner.txt");
    for (const char* name : {"r.zip", "r.tar", "r.iso", "r.cab"}) {
        SCOPED_TRACE(name);
        I7zArchiveReaderPtr reader = Open(work / name);
        auto catalog = TOVArchiveCatalog::Open(work / name);
        const int32_t count = reader->ItemCount();
        // count is one past the last item, count+1000 lies far beyond, and -1 is negative.
        for (int32_t index : {count, count + 1000, -1}) {
            EXPECT_EQ(reader->ItemPath(index), "");
            EXPECT_EQ(reader->ItemSize(index), 0);
            EXPECT_EQ(reader->ItemEditDate(index), 0);
            EXPECT_FALSE(reader->ItemIsFolder(index));
            EXPECT_EQ(catalog->ItemPath(index), "");
            EXPECT_EQ(catalog->ItemSize(index), 0);
            TOVMemoryStream out;
            try {
                reader->ExtractToStream(index, out, false);
                // Reaching this line means the call did not throw, which is itself the failure.
                ADD_FAILURE() << "extracting item " << index << " succeeded";
            } catch (const EOV7zException& error) {
                EXPECT_NE(std::string(error.what()).find("No item"), std::string::npos) << error.what();
            }
            // The asking variant reports the same case as false rather than throwing.
            EXPECT_FALSE(reader->ExtractToStreamAsking(index, out, false));
            std::string error;
            EXPECT_FALSE(testsupport::ExtractInto(*catalog, index, out, error));
            EXPECT_NE(error.find("No item"), std::string::npos) << error;
        }
        // A batch with one valid and one invalid index throws as a whole, and so does folder
        // extraction of an invalid index.
        EXPECT_THROW(reader->ExtractItems({0, uint32_t(count)}, false, nullptr, nullptr), EOV7zException);
        EXPECT_THROW(reader->ExtractToFolder({uint32_t(count)}, work / "out", true), EOV7zException);
    }
}

TEST_F(CatalogTest, SeveralThreadsReadOneArchiveSideBySide) {
    // 12 noise files of 20,000 bytes each.
    WriteNoise(12, 20000);
    MakeArchive("zip -q -r ../many.zip noise");
    auto catalog = TOVArchiveCatalog::Open(work / "many.zip");
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                for (int i = 0; i < 12; ++i) {
                    // Each thread starts three files further on; for example, thread 2 begins at
                    // n106.bin. The threads therefore read different items at the same time.
                    const int n = (i + t * 3) % 12;
                    TOVMemoryStream out;
                    std::string error;
                    const int32_t index = catalog->IndexOfPath("noise/n" + std::to_string(100 + n) + ".bin");
                    // An extraction failure or a byte mismatch counts as wrong.
                    if (!testsupport::ExtractInto(*catalog, index, out, error) || Text(out) != NoiseBytes(20000, uint32_t(n)))
                        ++wrong;
                    ++done;
                }
        });
    for (std::thread& thread : threads) thread.join();
    // 4 threads × 5 rounds × 12 files = 240 extractions.
    EXPECT_EQ(done.load(), 240);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(catalog->IdleHandles(), 1);  // the others closed once nobody reads
}

TEST_F(CatalogTest, BatchFromASolidArchiveComesInArchiveOrderAndCanBeCancelled) {
    WriteNoise(30, 30000);
    // -ms=on packs the files into a solid block.
    MakeArchive("7z a -bd -ms=on ../solid.7z noise >/dev/null");
    auto catalog = TOVArchiveCatalog::Open(work / "solid.7z");
    std::vector<int32_t> wanted;
    // Indices are requested from last to first, so ascending callbacks can only come from the
    // catalogue's own reordering.
    for (int32_t i = catalog->Count() - 1; i >= 0; --i)
        if (!catalog->ItemIsFolder(i)) wanted.push_back(i);
    wanted.push_back(catalog->Count() + 5);  // no such item
    // 30 files plus one index that does not exist.
    ASSERT_EQ(wanted.size(), 31u);

    std::vector<int32_t> order;
    std::string missingError;
    EXPECT_TRUE(catalog->ExtractBatch(wanted, [&](int32_t index, std::unique_ptr<TOVStream> data,
                                                  const TOVError& failure) {
        const std::string& error = failure.Message;
        // The missing index reaches the callback with an error instead of failing the batch, and
        // the call still returns true.
        if (index >= catalog->Count()) {
            missingError = error;
            return;
        }
        order.push_back(index);
        ASSERT_TRUE(data) << error;
        // Characters 1 to 3 of "nNNN.bin" give NNN, and subtracting 100 gives the seed; for
        // example, n107.bin gives 7.
        const int n = std::stoi(std::string(catalog->ItemName(index)).substr(1, 3)) - 100;
        EXPECT_EQ(StreamText(*data), NoiseBytes(30000, uint32_t(n))) << catalog->ItemPath(index);
    }));
    EXPECT_NE(missingError.find("No item"), std::string::npos);
    ASSERT_EQ(order.size(), 30u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    std::atomic<bool> cancel{false};
    int complete = 0, cancelled = 0;
    // Cancel is raised from inside the callback after the fifth complete item. The batch then
    // returns false, and each remaining file must report "Cancelled".
    EXPECT_FALSE(catalog->ExtractBatch(wanted, [&](int32_t, std::unique_ptr<TOVStream> data, const TOVError& failure) {
        const std::string& error = failure.Message;
        if (data) {
            if (++complete == 5) cancel = true;
        } else if (error == "Cancelled") {
            ++cancelled;
        }
    }, &cancel));
    // The flag rises at the fifth item, so five is the floor. Fewer than 30 shows that the rest
    // were stopped.
    EXPECT_GE(complete, 5);
    EXPECT_LT(complete, 30);
    EXPECT_EQ(complete + cancelled, 30);
    // The handle is usable again after the cancelled call.
    EXPECT_EQ(Extract(*catalog, "noise/n107.bin"), NoiseBytes(30000, 7));
}

TEST_F(CatalogTest, ThePasswordIsAskedOncePerArchiveAndNeverFromAWorker) {
    // The second archive has a different password, so the password remembered from the first one
    // fails there.
    MakeArchive("7z a -bd -tzip -pSECRET -mem=ZipCrypto ../locked.zip top.txt sub >/dev/null && "
                "7z a -bd -pOTHER ../other.7z top.txt >/dev/null");
    auto catalog = TOVArchiveCatalog::Open(work / "locked.zip");
    const int32_t top = catalog->IndexOfPath("top.txt");
    // This guards against the test passing without any encrypted item.
    ASSERT_TRUE(catalog->AnyItemEncrypted());

    // A worker neither asks nor waits: its load fails and says why.
    TOVError workerError;
    // This runs off the main thread. Its extraction and a direct broker Ask must both fail without
    // invoking the query, which prompts == 0 then checks.
    std::thread worker([&] {
        TOVMemoryStream out;
        workerError = catalog->ExtractItem(top, out);
        std::string password;
        EXPECT_FALSE(TOVPasswordBroker::Instance().Ask("x.zip", TOVErrorKind::PasswordRequired, TOVPasswordAsk::Explicit, password));
    });
    worker.join();
    EXPECT_EQ(workerError.Kind, TOVErrorKind::PasswordRequired);
    EXPECT_EQ(prompts, 0);

    // The GUI thread asks once; loads that failed under the same generation then just retry.
    TOVPasswordBroker& broker = TOVPasswordBroker::Instance();
    const uint64_t failed = catalog->PasswordGeneration();
    answers = {"SECRET"};
    EXPECT_TRUE(broker.Obtain(*catalog, failed, workerError.Kind, TOVPasswordAsk::Automatic));
    // A second Obtain with the same failed generation must succeed without a new prompt, because a
    // password was set after that generation.
    EXPECT_TRUE(broker.Obtain(*catalog, failed, workerError.Kind, TOVPasswordAsk::Automatic));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(Extract(*catalog, "top.txt"), kTopText);

    // Another archive: the password that worked last is its first candidate, tried unasked.
    auto other = TOVArchiveCatalog::Open(work / "other.7z");
    // Obtain succeeds without a prompt by trying the remembered SECRET.
    EXPECT_TRUE(broker.Obtain(*other, other->PasswordGeneration(), TOVErrorKind::PasswordRequired, TOVPasswordAsk::Automatic));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(other->Password(), "SECRET");
    // It does not fit: the user is asked, once, and the decline holds.
    const uint64_t otherFailed = other->PasswordGeneration();
    // The answer queue is empty, so the query declines. The repeat with the same generation must
    // not ask again, which leaves two prompts in total.
    EXPECT_FALSE(broker.Obtain(*other, otherFailed, TOVErrorKind::WrongPassword, TOVPasswordAsk::Automatic));  // declined
    EXPECT_FALSE(broker.Obtain(*other, otherFailed, TOVErrorKind::WrongPassword, TOVPasswordAsk::Automatic));
    EXPECT_EQ(prompts, 1 + 1);
    // Setting the right password directly bypasses the broker.
    other->SetPassword("OTHER");
    EXPECT_EQ(Extract(*other, "top.txt"), kTopText);
}

TEST_F(CatalogTest, VolumeSetsListAndExtractEveryItem) {
    WriteNoise(4, 40000);
    // Three kinds of volume set: zip's own split (.z01, …), 7z in 30k byte volumes, and an
    // uncompressed zip in 50k byte volumes. 4 × 40,000 noise bytes ensure several volumes.
    MakeArchive("zip -q -r -s 64k ../spanned.zip noise && 7z a -bd -v30k ../bytes.7z noise >/dev/null && "
                "7z a -bd -tzip -mx=0 -v50k ../bytes.zip noise >/dev/null");
    // The volume files are checked first, so the test fails plainly if nothing was split.
    ASSERT_TRUE(testsupport::Exists(work / "spanned.z01"));
    ASSERT_TRUE(testsupport::Exists(work / "bytes.7z.003"));
    // Each set is opened through its first part.
    for (const char* name : {"spanned.zip", "bytes.7z.001", "bytes.zip.001"}) {
        SCOPED_TRACE(name);
        auto catalog = TOVArchiveCatalog::Open(work / name);
        int files = 0;
        for (int32_t i = 0; i < catalog->Count(); ++i) {
            if (catalog->ItemIsFolder(i)) continue;
            ++files;
            const int n = std::stoi(std::string(catalog->ItemName(i)).substr(1, 3)) - 100;
            TOVMemoryStream out;
            std::string error;
            ASSERT_TRUE(testsupport::ExtractInto(*catalog, i, out, error)) << error;
            EXPECT_EQ(Text(out), NoiseBytes(40000, uint32_t(n))) << catalog->ItemPath(i);
        }
        EXPECT_EQ(files, 4);
    }
    // The reader follows the same volumes on its own.
    I7zArchiveReaderPtr reader = Open(work / "spanned.zip");
    EXPECT_EQ(ExtractText(*reader, "noise/n103.bin"), NoiseBytes(40000, 3));
}

TEST_F(CatalogTest, PathsHaveTheFormExtractionWritesThemIn) {
    // A tar made the usual way (every name "./..."), and one with hostile names.
    testsupport::WriteFile(work / "dot/pics/a.png", "a");
    testsupport::WriteFile(work / "dot/top.txt", "t");
    // Archiving "." makes every name start with "./" and lists "." itself. The root must show
    // neither the dot folder nor the prefix.
    ASSERT_EQ(testsupport::Run("tar cf ../dot.tar .", work / "dot"), 0);
    auto dot = TOVArchiveCatalog::Open(work / "dot.tar");
    std::vector<std::string> root;
    for (const TOVCatalogChild& child : dot->Children("/")) root.push_back(child.Name + (child.IsFolder ? "/" : ""));
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, (std::vector<std::string>{"pics/", "top.txt"}));
    EXPECT_EQ(dot->Children("pics").size(), 1u);
    EXPECT_GE(dot->IndexOfPath("pics/a.png"), 0);
    EXPECT_EQ(dot->SubfolderNames("/"), std::vector<std::string>{"pics"});

    testsupport::ZipBuilder zip;
    zip.AddStored("../up.txt", "u");
    zip.AddStored("/abs.txt", "a");
    // A parent step, an absolute root, and doubled or dot segments are each stripped. Items keep
    // their order with cleaned paths.
    zip.AddStored("a//b/./c.txt", "c");
    zip.Save(work / "hostile.zip");
    auto hostile = TOVArchiveCatalog::Open(work / "hostile.zip");
    std::vector<std::string> paths;
    for (int32_t i = 0; i < hostile->Count(); ++i) paths.emplace_back(hostile->ItemPath(i));
    EXPECT_EQ(paths, (std::vector<std::string>{"up.txt", "abs.txt", "a/b/c.txt"}));
    // The raw absolute form still finds the cleaned item at index 1.
    EXPECT_EQ(hostile->IndexOfPath("/abs.txt"), 1);
    std::vector<std::string> names;
    for (const TOVCatalogChild& child : hostile->Children("/")) names.push_back(child.Name);
    // The folder a, known only from a file path, comes before the files, and the files keep
    // archive order rather than being sorted.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "up.txt", "abs.txt"}));
}

TEST_F(CatalogTest, OneFailingItemNeverFailsTheOthersOfItsBatch) {
    // An encrypted item first (no password known), then plain ones, in one zip.
    testsupport::WriteFile(work / "mixed/a-secret.txt", "secret");
    testsupport::WriteFile(work / "mixed/b.txt", "plain b");
    testsupport::WriteFile(work / "mixed/c.txt", "plain c");
    // The first call makes the zip with one encrypted item, and the second adds two plain items to
    // it, so one archive mixes both.
    ASSERT_EQ(testsupport::Run("7z a -bd -tzip -pSECRET ../mixed.zip a-secret.txt >/dev/null && "
                               "7z a -bd -tzip ../mixed.zip b.txt c.txt >/dev/null",
                               work / "mixed"),
              0);
    auto catalog = TOVArchiveCatalog::Open(work / "mixed.zip");
    std::map<std::string, std::string> results;
    // The batch returns true although item 0 fails, because each failure goes only to its own
    // callback.
    EXPECT_TRUE(catalog->ExtractBatch({0, 1, 2}, [&](int32_t index, std::unique_ptr<TOVStream> data, const TOVError& failure) {
        const std::string& error = failure.Message;
        results[std::string(catalog->ItemName(index))] =
            data ? StreamText(*data) : "failed: " + error;
    }));
    // rfind at position 0 checks the "failed: " prefix.
    EXPECT_EQ(results["a-secret.txt"].rfind("failed: ", 0), 0u) << results["a-secret.txt"];
    EXPECT_EQ(results["b.txt"], "plain b");
    EXPECT_EQ(results["c.txt"], "plain c");
}

TEST_F(CatalogTest, TheHeadOfAnItemIsItsFirstBytesOnly) {
    std::string big(1 << 20, 'x');
    // Every seventh byte becomes a letter set by its position; for example, byte 7 is 'h'. An
    // offset error in the 4096-byte head is therefore visible.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
    testsupport::WriteFile(work / "head/big.bin", big);
    testsupport::WriteFile(work / "head/small.bin", "tiny");
    // The zip stores its data without compression while the 7z compresses it, so the head is
    // checked both ways.
    ASSERT_EQ(testsupport::Run("zip -q -0 ../head.zip big.bin small.bin && 7z a -bd ../head.7z big.bin small.bin >/dev/null",
                               work / "head"),
              0);
    for (const char* archive : {"head.zip", "head.7z"}) {
        SCOPED_TRACE(archive);
        auto catalog = TOVArchiveCatalog::Open(work / archive);
        const std::vector<uint8_t> head = catalog->ExtractHead(catalog->IndexOfPath("big.bin"), 4096);
        EXPECT_EQ(std::string(head.begin(), head.end()), big.substr(0, 4096));
        const std::vector<uint8_t> whole = catalog->ExtractHead(catalog->IndexOfPath("small.bin"), 4096);
        // Asking for more than an item holds returns the whole item.
        EXPECT_EQ(std::string(whole.begin(), whole.end()), "tiny");  // shorter than asked: all of it
    }
}

// An archive cut short lists what could be read and says that it is damaged; a whole one says nothing.
TEST_F(CatalogTest, AnArchiveCutShortListsWhatCouldBeReadAndSaysItIsDamaged) {
    const std::string src = work / "cut";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        std::string text(40000, ' ');
        // The pattern is shifted by the name's first letter so the files differ; for example,
        // a.txt byte 0 is 'a' + 97 mod 26 = 't'.
        for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + (i * 7 + name[0]) % 26);
        testsupport::WriteFile(src + "/" + name, text);
    }
    ASSERT_EQ(testsupport::Run("zip -q -0 ../whole.zip a.txt b.txt c.txt d.txt && tar czf ../whole.tar.gz a.txt b.txt c.txt d.txt && "
                               "7z a -bd -mx0 ../whole.7z a.txt b.txt c.txt d.txt >/dev/null",
                               src),
              0);
    for (const char* kind : {"zip", "tar.gz"}) {
        SCOPED_TRACE(kind);
        const std::string whole = work / (std::string("whole.") + kind), cut = work / (std::string("cut.") + kind);
        const std::string bytes = testsupport::ReadFile(whole);
        testsupport::WriteFile(cut, bytes.substr(0, bytes.size() * 3 / 5));  // through c.txt
        EXPECT_TRUE(TOVArchiveCatalog::Open(whole)->Damage().empty());
        const auto catalog = TOVArchiveCatalog::Open(cut);
        // A cut archive must still list at least two items, but not all four.
        EXPECT_GE(catalog->Count(), 2);
        EXPECT_LT(catalog->Count(), 4);
        // The cut copy must report damage, whereas the whole archive reports none.
        EXPECT_FALSE(catalog->Damage().empty());
    }
}
