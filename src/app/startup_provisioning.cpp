/*
 * Copies the requested plug-in files from the library's install folder into the executable's
 * folder. ProvidePlugInFiles maps each bit to a relative path, and CopyBesideExecutable skips
 * files already present. A failed copy does not stop the others.
 */
#include "app/startup_provisioning.h"

#include "core/global_settings.h"
#include "core/string_utils.h"
#include "platform/executable_path.h"
#include "platform/file_operations.h"
#include "platform/special_folders.h"

using namespace ov;

std::string PlugInRelativePath(uint8_t bit) {
    switch (bit) {
    case ovpiGeneral: return "DLL/ovlib32.so";
    case ovpiLanguage: return "DLL/Languages/ovlang32.so";
    case ovpiPDF: return "DLL/PDF/ovpdf32.so";
    case ovpiArchive: return "DLL/Zip/ov7zip32.so";
    case ovpiWebP: return "DLL/WebP/ovwebp32.so";
    default: return {};
    }
}

bool ProvidePlugInFiles(uint8_t bits) {
    bool result = true;
    // The vision plug-in (0x02) is not part of this system; the ImageMagick bridge has no file.
    static constexpr uint8_t kOrder[] = {ovpiGeneral, ovpiLanguage, ovpiPDF, ovpiWebP, ovpiArchive};
    for (uint8_t bit : kOrder) {
        // Bits that are not listed in kOrder are never checked.
        if (!(bits & bit)) continue;
        if (!CopyBesideExecutable(LibraryInstallFolder() + PlugInRelativePath(bit))) result = false;
    }
    return result;
}

std::string ReadRegistryText(const std::string& key, const std::string& valueName, TOVSettingsRoot root) {
    return ReadSettingText(key, valueName, root);
}

std::string LibraryInstallFolder() {
    std::string folder = ReadRegistryText("SOFTWARE\\Talvoro\\Ovanta", "OvantaPath");
    folder = IncludeTrailingPathDelimiter(folder);
    // The stored setting is used only when it names an existing folder.
    if (folder.empty() || !DirectoryExists(folder)) {
        folder = IncludeTrailingPathDelimiter(SpecialFolderPath(ovsfCommonAppData)) + "Ovanta/";
    }
    return folder;
}

// Only the file name is kept, so the plug-in's subfolder is dropped: DLL/PDF/ovpdf32.so lands
// directly in the executable's folder.
std::string PathBesideExecutable(const std::string& path) { return ExecutableFolder() + ExtractFileName(path); }

bool CopyBesideExecutable(const std::string& source) {
    const std::string target = PathBesideExecutable(source);
    if (FileExists(target)) return true;  // never replaced, whatever its version
    // A missing source makes the result false rather than throwing.
    if (!FileExists(source)) return false;
    return CopyFileNoOverwrite(source, target);
}
