#pragma once
// One call of a format table's read procedure with its own bitmap, parameters and progress
// record, as the loading front end makes them.
#include <atomic>
#include <string>

#include "core/stream.h"
#include "image/io_params.h"
#include "image/ov_bitmap.h"
#include "image/progress_rec.h"
#include "picture_test_files.h"

struct TPictureRun {
    TOVBitmap Bitmap;
    TIOParams Params;
    std::atomic<bool> Aborting{false};
    std::string Error;
    TOVErrorKind Kind = TOVErrorKind::None;
    TProgressRec Progress;
    TPictureRun() {
        Progress.AbortingFlag = &Aborting;
        Progress.ErrorText = &Error;
        Progress.ErrorKind = &Kind;
    }
    // True when the reader finished without a failure.
    template <typename ReadProc>
    bool Read(ReadProc read, const TBytes& bytes, int index = 0) {
        Aborting = false;
        Error.clear();
        Kind = TOVErrorKind::None;
        Params.ImageIndex = index;
        TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
        read(stream, Bitmap, Params, false, Progress);
        return !Aborting;
    }
};
