// The engine's plain files: the desktop's shared thumbnail first; otherwise one made at the
// desktop's size, delivered fitted into the box and then kept where file managers find it too.
#include <filesystem>

#include "thumbnails/thumbnail_engine_jobs.h"
#include "thumbnails/thumbnail_stores.h"

namespace {

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? std::string() : absolute.lexically_normal().string();
}

}  // namespace

void TOVThumbnailLoader::MakeFile(TWorker& worker, TJob& job) {
    const TOVThumbRequest& request = job.request;
    const TOVFreedesktopThumbnails* desktop = stores_ ? stores_->Desktop() : nullptr;
    // The desktop's thumbnails are upright: they serve only requests that turn pictures too.
    const int sizeClass =
        desktop && request.AdjustOrientation ? TOVFreedesktopThumbnails::SizeClassFor(request.BoxWidth, request.BoxHeight) : 0;
    const std::string path = sizeClass ? AbsolutePath(request.Source) : std::string();
    // Taken before the decode: a file changed meanwhile must not keep its old picture under its new time.
    const auto stamp = path.empty() ? std::nullopt : TOVFreedesktopThumbnails::StampOf(path);
    const bool shared = stamp && !desktop->IsInside(path);
    if (shared) {
        if (std::optional<TOVThumbResult> stored = desktop->Find(path, sizeClass)) {
            if (request.Background) {
                Deliver(job.id, job.generation, {});
                return;
            }
            if (auto fitted = FitToBox(stored->Bitmap, request)) {
                stored->Bitmap = std::move(fitted);
                {
                    std::lock_guard lock(lock_);
                    ++stats_.FromStores;
                }
                Deliver(job.id, job.generation, std::move(*stored));
                return;
            }
        }
    }
    TOVThumbRequest box = request;
    if (shared) box.BoxWidth = box.BoxHeight = sizeClass, box.Enlarge = false;
    const TWanted wanted{{job.id, job.generation}};
    auto made = DecodeFor(worker, wanted, [&] { return worker.maker.FromFile(box, request.Source); });
    if (!made) return;
    if (!shared || !made->Bitmap) {
        Deliver(job.id, job.generation, std::move(*made));
        return;
    }
    TOVThumbResult kept = *made;
    made->Bitmap = FitToBox(made->Bitmap, request);
    if (!made->Bitmap) made->Error = {TOVErrorKind::Damaged, "Not enough memory for the thumbnail"};
    Deliver(job.id, job.generation, std::move(*made));
    stores_->StoreFile(path, sizeClass, kept, *stamp);
}
