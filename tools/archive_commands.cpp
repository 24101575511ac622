/*
 * The command-line tool's archive commands: reporting the loaded archive plug-in, listing an
 * archive's items, extracting chosen items into a folder, and writing one item to standard output.
 * Each command first takes its options out of a copy of the arguments, checks the count of what
 * remains, loads the plug-ins, then opens the archive through OpenArchive or a catalogue.
 * RunWithArchivePassword and RunWithCatalogPassword repeat the opening or the work with each
 * password they try, asking on the terminal. Exceptions are caught once per command and printed to
 * standard error through Fail, which gives exit value 1.
 */
#include "tools/archive_commands.h"

#include <functional>
#include <iostream>
#include <unistd.h>

#include "archive/legacy_names.h"
#include "archive/archive_catalog.h"
#include "archive/archive_path.h"
#include "archive/archive_reader.h"
#include "archive/password_retry.h"
#include "archive/seven_zip_library.h"
#include "archive/seven_zip_reader.h"
#include "core/stream.h"
#include "platform/exceptions.h"
#include "platform/file_operations.h"
#include "platform/file_time.h"
#include "tools/tool_support.h"
#include "tools/tool_usage.h"

namespace {

// Returns 1 so that a command can end with return Fail(...) in one step.
int Fail(const std::string& message) {
    std::cerr << message << "\n";
    return 1;
}

// Runs an archive operation, asking for the password on the terminal while the archive wants one.
void WithPasswordRetries(I7zArchiveReader& reader, const std::string& fileName, bool passwordGiven,
                         const std::function<void()>& operation) {
    // The operation is run once for each password the helper tries, so it must be able to start
    // again after a failed attempt.
    RunWithArchivePassword(fileName, reader.Password(), {TOVPasswordAsk::Explicit, !passwordGiven},
                           [&](const std::string& password) {
                               // An empty password leaves the reader with the one it already has
                               // rather than clearing it.
                               if (!password.empty()) reader.AssignPassword(password);
                               operation();
                           });
}

// An archive whose list of names is encrypted needs the password to open at all. An archive
// inside another ("outer.zip/inner.7z") is read from its catalogue's private copy, which inner
// keeps while the reader is used.
I7zArchiveReaderPtr OpenArchive(const std::string& fileName, const std::string& password,
                                std::shared_ptr<TOVArchiveCatalog>& inner) {
    std::string archive, rest;
    // Only a name that is not a file on disk and splits with nothing after its archive part goes
    // through a catalogue; a real file is always opened directly.
    if (!FileExists(fileName) && SplitArchivePath(fileName, true, archive, rest) && rest.empty())
        inner = TOVArchiveCatalog::Open(fileName, password);
    I7zArchiveReaderPtr reader;
    // Each tried password reopens the reader from the start; with a catalogue it reads the
    // catalogue's ReadPath with its FormatId instead of the name given.
    RunWithArchivePassword(fileName, password, {TOVPasswordAsk::Explicit, password.empty()}, [&](const std::string& tried) {
        reader = inner ? OpenArchiveReader(inner->ReadPath(), inner->FormatId(), tried, false)
                       : OpenArchiveReader(fileName, tried, false);
    });
    return reader;
}

// A date of zero stands for none and is printed as "-" so the tab-separated columns keep their
// count.
std::string DateText(TDateTime value) { return value == 0 ? std::string("-") : FormatDateTime(value); }

}  // namespace

int RunPlugInCommand(const std::vector<std::string>&) {
    if (!LoadToolPlugIns()) {
        const std::string reason = ArchiveLibraryLoadError();
        return Fail("The archive plug-in " + ArchiveLibraryFileName() + " could not be loaded" +
                    (reason.empty() ? std::string() : ": " + reason));
    }
    const TArchivePlugInInfo info = ArchivePlugInInfo();
    std::cout << "loaded: yes\n";
    std::cout << "file: " << info.Path << "\n";
    // The major number is in the high 16 bits and the minor number in the low 16, so 0x00170001
    // prints as "23.1"; zero means the plug-in gave no version.
    if (info.Version)
        std::cout << "version: " << (info.Version >> 16) << "." << (info.Version & 0xFFFF) << "\n";
    else
        std::cout << "version: unknown\n";
    std::cout << "interface layout: " << (info.HasVirtualDestructor ? "with virtual destructor" : "without virtual destructor")
              << "\n";
    std::cout << "back ends:\n";
    for (const TArchiveBackEnd& row : ArchiveBackEnds()) std::cout << "  " << row.Kinds << ": " << row.BackEnd << "\n";
    std::cout << "handlers: " << info.Handlers.size() << "\n";
    for (const TArchiveHandlerInfo& handler : info.Handlers) {
        std::cout << "  " << handler.Name << "\t" << handler.ClassId.ToString() << "\t";
        for (size_t i = 0; i < handler.Extensions.size(); ++i) std::cout << (i ? " " : "") << handler.Extensions[i];
        std::cout << "\n";
    }
    return 0;
}

int RunListCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    std::string password, charset;
    TakeOption(args, "--password", password);
    // Names stored without a UTF-8 flag, in the code page the user knows them to be in.
    if (TakeOption(args, "--charset", charset) && !SetLegacyNameCharset(charset))
        return std::cerr << "unknown character set: " << charset << "\n", UsageError(usage::kList);
    if (args.size() != 1) return UsageError(usage::kList);
    LoadToolPlugIns();
    try {
        std::shared_ptr<TOVArchiveCatalog> inner;
        I7zArchiveReaderPtr reader = OpenArchive(args[0], password, inner);
        const int32_t count = reader->ItemCount();
        std::string out;
        for (int32_t i = 0; i < count; ++i) {
            // One tab-separated line per item: index, D or F, size, E if encrypted, creation date,
            // edit date, then the printable path.
            out += std::to_string(i) + '\t' + (reader->ItemIsFolder(i) ? 'D' : 'F') + '\t' +
                   std::to_string(reader->ItemSize(i)) + '\t' + (reader->ItemIsEncrypted(i) ? 'E' : '-') + '\t' +
                   DateText(reader->ItemCreateDate(i)) + '\t' + DateText(reader->ItemEditDate(i)) + '\t' +
                   PrintableName(reader->ItemPath(i)) + '\n';
            // Output is written in chunks of just over 64 KiB, so a very long listing is never
            // held whole in memory.
            if (out.size() > (1 << 16)) {
                std::cout << out;
                out.clear();
            }
        }
        std::cout << out << std::flush;
        // A listing that stopped early: what was read is above, and why it stopped.
        if (const std::string damage = reader->Damage(); !damage.empty()) {
            // The exit value marks failure even though the readable part was already printed
            // above.
            std::cerr << "quorvix-tool: \"" << args[0] << "\" is damaged: " << damage << ". Listed what could be read.\n";
            return kExitFailed;
        }
        return kExitDone;
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}

int RunExtractCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    std::string password;
    const bool passwordGiven = TakeOption(args, "--password", password);
    const bool flat = TakeFlag(args, "--flat");
    const bool overwrite = TakeFlag(args, "--overwrite");
    if (args.size() < 2) return UsageError(usage::kExtract);
    std::vector<uint32_t> indices;
    // Item indices start at the third argument; a negative or non-numeric one ends the command
    // with the usage text before anything is opened.
    for (size_t i = 2; i < args.size(); ++i) {
        try {
            const long value = std::stol(args[i]);
            if (value < 0) throw std::out_of_range("negative");
            indices.push_back(uint32_t(value));
        } catch (const std::exception&) {
            std::cerr << "Not an item index: " << args[i] << "\n";
            return UsageError(usage::kExtract);
        }
    }
    LoadToolPlugIns();
    try {
        std::shared_ptr<TOVArchiveCatalog> inner;
        I7zArchiveReaderPtr reader = OpenArchive(args[0], password, inner);
        const int32_t count = reader->ItemCount();
        for (uint32_t index : indices)
            if (int64_t(index) >= count) return Fail("No item " + std::to_string(index) + " in " + args[0]);
        TOVFolderExtractionOptions options;
        options.KeepPaths = !flat;
        // Without --overwrite, an item whose name is already taken in the target folder is skipped
        // and reported.
        options.WhenTaken = overwrite ? TOVNameTaken::Replace : TOVNameTaken::Skip;
        TOVFolderExtractionReport report;
        // Prints what the report holds: items skipped because of a taken name, and items written
        // under another name.
        auto tell = [&] {
            for (const std::string& item : report.Skipped)
                std::cerr << "skipped (a file of its name is there; --overwrite replaces it): " << PrintableName(item) << "\n";
            for (const auto& item : report.Renamed)
                std::cerr << "written under another name: " << PrintableName(item.Item) << " -> " << PrintableName(item.WrittenAs) << "\n";
        };
        try {
            WithPasswordRetries(*reader, args[0], passwordGiven,
                                [&] { report = reader->ExtractToFolder(indices, args[1], options, &report); });
        } catch (const std::exception&) {
            tell();  // what was skipped before the failure is still so
            throw;
        }
        tell();
        return 0;
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}

int RunCatCommand(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    std::string password;
    const bool passwordGiven = TakeOption(args, "--password", password);
    if (args.size() != 2) return UsageError(usage::kCat);
    LoadToolPlugIns();
    try {
        std::shared_ptr<TOVArchiveCatalog> catalog;
        RunWithArchivePassword(args[0], password, {TOVPasswordAsk::Explicit, !passwordGiven},
                               [&](const std::string& tried) { catalog = TOVArchiveCatalog::Open(args[0], password = tried); });
        if (!password.empty()) catalog->SetPassword(password);
        const int32_t index = catalog->IndexOfPath(args[1]);
        if (index < 0) return Fail("No item " + args[1] + " in " + args[0]);
        if (catalog->ItemIsFolder(index)) return Fail(args[1] + " is a folder in " + args[0]);
        // A duplicated descriptor is used, so that closing the stream cannot close the process's
        // own standard output.
        TOVFileStream out(::dup(STDOUT_FILENO), "standard output");
        // An attempt with a wrong password may write garbage: an encrypted item is held until it
        // passed its check, in memory up to the entry cap and in a private temporary copy beyond.
        std::unique_ptr<TOVStream> held;
        const TOVError error = RunWithCatalogPassword(*catalog, {TOVPasswordAsk::Explicit, !passwordGiven}, [&] {
            TOVError failure;
            // An item that is not encrypted cannot fail a password check, so it is written
            // straight to standard output.
            if (catalog->ItemIsEncrypted(index)) {
                held = NewItemHolder(catalog->ItemSize(index), failure);
                if (!held) return failure;
            }
            return catalog->ExtractItem(index, held ? *held : static_cast<TOVStream&>(out));
        });
        if (error.Failed()) return Fail(error.Message);
        // The held bytes reach standard output only after the extraction succeeded, so output from
        // a wrong password is never shown.
        if (held) {
            const std::unique_ptr<TOVStream> bytes = TakeItemBytes(*held);
            if (!bytes) return Fail("Cannot read the temporary copy");
            bytes->CopyTo(out);
        }
        return 0;
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}
