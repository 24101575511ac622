#pragma once
// The linked libjpeg behind the JPEG reader: one decompression record with our own source
// manager (64 KiB blocks from a TOVStream) and error manager. Every libjpeg call is made inside
// a function whose locals are all trivially destructible, so libjpeg's error jump never skips a
// C++ destructor; a failed call answers false and leaves the error in ErrorCode()/ErrorText().
// One object per read, one thread.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

class TOVStream;
struct TProgressRec;

class TOVNativeJPEG {
public:
    TOVNativeJPEG(TOVStream& stream, TProgressRec& progress);
    ~TOVNativeJPEG();
    TOVNativeJPEG(const TOVNativeJPEG&) = delete;
    TOVNativeJPEG& operator=(const TOVNativeJPEG&) = delete;

    // False when libjpeg could not be set up (the error is then set).
    bool Created() const { return created_; }
    // Keeps COM and APP0..APP15 markers, then reads the header.
    bool ReadHeader();
    bool StartDecompress();
    // Reads one row into row (room for output_width * output_components bytes).
    bool ReadScanline(uint8_t* row);
    bool FinishDecompress();
    void AbortDecompress();

    jpeg_decompress_struct& Info() { return info_; }

    // libjpeg's message code of the fatal error, -1 when none.
    int ErrorCode() const { return error_.code; }
    std::string ErrorText() const { return error_.text; }
    int WarningCount() const { return int(error_.pub.num_warnings); }
    int LastWarning() const { return error_.lastWarning; }

private:
    struct ErrorManager {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        int code;
        int lastWarning;
        char text[JMSG_LENGTH_MAX];
        TProgressRec* progress;
    };
    struct SourceManager {
        jpeg_source_mgr pub;
        TOVStream* stream;
        uint8_t* buffer;
        bool startOfFile;
        TProgressRec* progress;
    };
    static void ErrorExit(j_common_ptr cinfo);
    static void EmitMessage(j_common_ptr cinfo, int level);
    static void OutputMessage(j_common_ptr) {}
    static void InitSource(j_decompress_ptr cinfo);
    static boolean FillInputBuffer(j_decompress_ptr cinfo);
    static void SkipInputData(j_decompress_ptr cinfo, long count);
    static void TermSource(j_decompress_ptr) {}

    jpeg_decompress_struct info_{};
    ErrorManager error_{};
    SourceManager source_{};
    std::vector<uint8_t> buffer_;
    bool created_ = false;
};
