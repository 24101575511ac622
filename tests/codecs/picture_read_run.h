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
    TOVError Failure;
    std::string& Error = Failure.Message;  // why the reader failed
    TOVErrorKind& Kind = Failure.Kind;
    TProgressRec Progress;
    TPictureRun() {
        Progress.AbortingFlag = &Aborting;
        Progress.Error = &Failure;
    }
    // True when the reader finished without a failure.
    template <typename ReadProc>
    bool Read(ReadProc read, const TBytes& bytes, int index = 0) {
        Aborting = false;
        Failure = {};
        Params.ImageIndex = index;
        TOVMemoryViewStream stream(bytes.data(), int64_t(bytes.size()));
        read(stream, Bitmap, Params, false, Progress);
        return !Aborting;
    }
};
