// The start-up registrations: made once, however often they are asked for, with the plug-in's
// archive kind ahead of the codecs' kinds as the application has always had it.
#include <gtest/gtest.h>

#include "core/archive_entry_source.h"
#include "core/file_format_registry.h"
#include "core/global_settings.h"
#include "image/file_types.h"
#include "startup/services.h"

TEST(StartUpServices, RegisteredOnceWithTheArchiveKindFirst) {
    ASSERT_TRUE(RegisterQuorvixServices("/usr/lib/p7zip/7z.so"));
    const auto source = ArchiveEntrySource();
    ASSERT_NE(source, nullptr);
    const size_t kinds = GlobalSettings().FileFormats().Items().size();
    EXPECT_TRUE(RegisterQuorvixServices());
    EXPECT_EQ(ArchiveEntrySource(), source);
    EXPECT_EQ(GlobalSettings().FileFormats().Items().size(), kinds);
    ASSERT_NE(FormatInfoOfType(ftJPEG), nullptr);
    EXPECT_EQ(GlobalSettings().FileFormats().Items().front()->FileType, ftZIP);
}
