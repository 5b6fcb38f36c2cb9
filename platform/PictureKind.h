// The kinds of picture the program tells apart by a file's first bytes. Its own header, so that the
// table of file kinds and the picture headers' reader can both name them.
#pragma once

namespace lc::platform {

enum class PictureKind { Unknown, Jpeg, Bmp, Gif, Ico, Png, Tiff, Emf, PlaceableWmf, Webp, Heif, JpegXl, Raw };

}  // namespace lc::platform
