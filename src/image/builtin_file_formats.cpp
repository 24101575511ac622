/*
 * Sets up the registry records of the built-in file kinds and reports which engines exist on this
 * platform. RegisterFileFormatTable walks kBuiltIns in order, creating each missing record with
 * procedures that only fail, then installs the caller's readers. HasRealReader later tells those
 * failing readers apart, so the dialog filter offers only kinds that can really be read.
 */
#include "image/builtin_file_formats.h"

#include "core/archive_entry_source.h"
#include "core/global_settings.h"
#include "core/string_utils.h"
#include "image/file_types.h"
#include "image/format_detection.h"
#include "image/io_params.h"
#include "image/progress_rec.h"

namespace {

// One row per built-in kind. The extensions and MIME types are semicolon-separated lists. The read
// and write flags decide only whether a newly made record gets the failing reader or writer.
struct TBuiltIn {
    TFileType type;
    const char* description;
    const char* extensions;
    bool read, write;
    const char* mimeTypes;  // the usual one first
};

// Registration order.
const TBuiltIn kBuiltIns[] = {
    {ftTIFF, "TIFF Image", "TIF;TIFF;FAX;G3F;G3N", true, true, "image/tiff"},
    {ftGIF, "GIF Image", "GIF", true, true, "image/gif"},
    {ftJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true, "image/jpeg"},
    {ftPCX, "PaintBrush", "PCX", true, true, "image/vnd.zbrush.pcx;image/x-pcx"},
    {ftBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, "image/bmp;image/x-bmp"},
    {ftBMPRAW, "Raw Bitmap", "", true, true, ""},
    {ftICO, "Windows Icon", "ICO", true, true, "image/vnd.microsoft.icon;image/x-icon"},
    {ftCUR, "Windows Cursor", "CUR", true, false, "image/x-win-bitmap"},
    {ftPNG, "Portable Network Graphics", "PNG", true, true, "image/png"},
    {ftDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true, "application/dicom"},
    {ftWMF, "Windows Metafile", "WMF", true, false, "image/wmf;image/x-wmf"},
    {ftEMF, "Enhanced Metafile", "EMF", true, false, "image/emf;image/x-emf"},
    {ftTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true, "image/x-tga;image/x-targa"},
    {ftPXM, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true,
     "image/x-portable-anymap;image/x-portable-bitmap;image/x-portable-graymap;image/x-portable-pixmap"},
    {ftWBMP, "Wireless Bitmap", "WBMP", true, true, "image/vnd.wap.wbmp"},
    {ftJP2, "JPEG2000", "JP2", true, true, "image/jp2"},
    {ftJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, "image/x-jp2-codestream"},
    {ftPS, "PostScript", "PS;EPS", false, true, "application/postscript"},
    {ftPDF, "Adobe PDF", "PDF;PDFA;EPDF", true, true, "application/pdf"},
    {ftDCX, "Multipage PCX", "DCX", true, true, "image/x-dcx"},
    {ftRAW, "Camera Raw Image",
     "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;CAM;CS1;DC2;DCS;FFF;MDC;MOS;"
     "NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
     true, false,
     "image/x-adobe-dng;image/x-canon-cr2;image/x-canon-cr3;image/x-nikon-nef;image/x-sony-arw;image/x-olympus-orf;"
     "image/x-panasonic-rw2;image/x-fuji-raf;image/x-pentax-pef;image/x-dcraw"},
    {ftPSD, "Photoshop PSD", "PSD;PSB", true, true, "image/vnd.adobe.photoshop"},
    {ftOVV, "Vector Objects File", "OVV", true, true, ""},
    {ftALL, "Vector Advanced File", "ALL", true, true, ""},
    {ftLYR, "Ovanta Layers", "OVN;OVANTA;LYR", true, true, ""},
    {ftSVG, "Scalable Vector Graphics", "SVG", true, true, "image/svg+xml"},
    // Without the Windows Imaging Component, WebP, HEIF and AVIF have readers of their own here.
    {ftWEBP, "WebP", "WEBP", true, true, "image/webp"},
    {ftHEIF, "HEIF Image", "HEIC;HEIF;HIF", true, false, "image/heic;image/heif;image/heic-sequence;image/heif-sequence"},
    {ftAVIF, "AVIF Image", "AVIF", true, false, "image/avif"},
    {ftJXL, "JPEG XL", "JXL", true, false, "image/jxl"},
};

// No writer of this system writes; the record still says the kind can be written.
void UnsupportedFormatWriter(TOVStream&, TOVBitmap&, TIOParams&, TProgressRec& progress) {
    // Fails the progress record without writing anything to the stream, so a save into such a kind
    // ends with this message.
    progress.Fail("Saving is not supported");
}

}  // namespace

void UnsupportedFormatReader(TOVStream&, TOVBitmap&, TIOParams& params, bool, TProgressRec& progress) {
    TOVFileFormatInfo* info = FormatInfoOfType(params.FileType);
    // The message names the kind's description when a record exists, and its number otherwise, as
    // in "No reader for file type 42".
    progress.Fail(info ? "No reader for " + info->Description : ov::FormatText("No reader for file type %d", params.FileType));
}

void RegisterFileFormatTable(const TOVReaderTable& readers) {
    for (const TBuiltIn& b : kBuiltIns) {
        // An already registered record is reused, so a second call adds no duplicates and only
        // swaps in readers.
        TOVFileFormatInfo* info = FormatInfoOfType(b.type);
        if (!info) {
            auto record = std::make_unique<TOVFileFormatInfo>();
            record->FileType = b.type;
            record->Description = b.description;
            record->Extensions = b.extensions;
            record->MimeTypes = b.mimeTypes;
            record->Internal = 1;
            if (b.read) record->ReadProc = UnsupportedFormatReader;
            if (b.write) record->WriteProc = UnsupportedFormatWriter;
            info = record.get();
            RegisterFileFormat(std::move(record));
        }
        auto reader = readers.find(b.type);
        // A reader from the table is installed even on kinds whose row says they cannot be read.
        // An empty entry leaves the record's reader as it was.
        if (reader != readers.end() && reader->second) info->ReadProc = reader->second;
    }
    // The head check is installed only after every built-in record exists.
    SetPictureHeadCheck(HeadMayBePicture);
}

// PDF is always reported absent, so the dialog filter drops the PDF kind even when its record has
// a reader.
bool PDFEngineAvailable() { return false; }
bool VideoDecodingAvailable() { return false; }

bool HasRealReader(const TOVFileFormatInfo& info) {
    using TReader = void (*)(TOVStream&, TOVBitmap&, TIOParams&, bool, TProgressRec&);
    if (!info.ReadProc) return false;
    // ReadProc is a std::function, and target yields a pointer only when it holds a plain function
    // pointer of exactly this type. Any other callable, such as a lambda, therefore counts as a
    // real reader. Only a stored pointer to UnsupportedFormatReader does not.
    const TReader* reader = info.ReadProc.target<TReader>();
    return !reader || *reader != &UnsupportedFormatReader;
}
// Always true, so WebP is offered wherever its record has a reader.
bool WebPEngineAvailable() { return true; }  // libwebp is linked in
