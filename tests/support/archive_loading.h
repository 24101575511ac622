#pragma once
// Set-up shared by the tests that load pictures from archives: the codecs, the system's archive
// plug-in (p7zip-full) and the archive entry source registered, and no catalogue or password
// left over from another test.
namespace testsupport {

// Once per test suite.
void PrepareArchiveLoading();
// Before each test: forgets open catalogues and the last good password.
void ForgetArchives();

}  // namespace testsupport
