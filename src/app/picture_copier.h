#pragma once
// Copy Picture: the picture a view shows goes to the clipboard at once; when the view shows a
// reduced decode, the picture is decoded in full on a thread of the copier's own and replaces
// it there (turned as shown). A newer copy wins over one still decoding. GUI thread; the
// decoding thread only posts its picture back, and is joined when the copier goes.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "core/picture_source.h"

class TOvantaView;

class TOVPictureCopier : public QObject {
    Q_OBJECT
public:
    explicit TOVPictureCopier(QObject* parent = nullptr);
    ~TOVPictureCopier() override;

    // False when the view shows no picture.
    bool Copy(TOvantaView& view);
    // The copier of a view (made on first use, owned by the view).
    static TOVPictureCopier& Of(TOvantaView& view);

private:
    struct TRequest {
        TOVPictureSource Source;
        int Turn = 1;
        bool Upright = true;
        uint64_t Ticket = 0;
    };
    void Start(TRequest request);
    void Finished();

    std::thread worker_;
    bool running_ = false;
    std::optional<TRequest> pending_;
    uint64_t ticket_ = 0;  // the latest copy's
};
