/// \file
/// ViZav images in memory: the pixel format record (ColorData), the in-memory image (BaseImage),
/// the operations on them (packing colour codes, pixel access, fills, converting copies, mip-map
/// halving, block decompression, 16-bit floats) and the image file loaders that decode BMP, JPEG,
/// PNG, TGA, DDS, TIFF and raw BGRA data into a BaseImage. Pixel blocks come from the tracked
/// allocator (ViZav/Memory.h); the loaders read through StreamOps (ViZav/Stream.h).
/// Every operation may run on any thread; an image is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ViZav/Export.h"
#include "ViZav/Stream.h"

VIZAV_API_BEGIN
namespace ViZav {

/// One palette entry, in the byte order blue, green, red, alpha.
struct PaletteEntry {
  std::uint8_t blue;   ///< Blue, 0-255.
  std::uint8_t green;  ///< Green, 0-255.
  std::uint8_t red;    ///< Red, 0-255.
  std::uint8_t alpha;  ///< Alpha, 0-255.
};

/// The layout of one pixel.
///
/// Mask form: a little-endian integer of bytesPerPixel bytes whose channels are
/// (pixel & mask) >> location; a 1-byte pixel is a palette index and the masks then describe
/// palette entries as 0x00RRGGBB words. Channel form (channelCount and channelBits nonzero):
/// channelCount channels of channelBits bits each, integers or IEEE floats, red first.
/// format 1 to 5 marks DXT1 to DXT5 block-compressed pixels that decompress to A8R8G8B8.
struct ColorData {
  std::uint8_t format;         ///< 0 uncompressed, 1-5 DXT1-DXT5.
  std::uint8_t channelCount;   ///< Channel form: the number of channels (0 in mask form).
  std::uint8_t channelBits;    ///< Channel form: the bits of each channel (0 in mask form).
  std::uint8_t floatFlag;      ///< Channel form: 1 when the channels are IEEE floats.
  std::uint8_t bytesPerPixel;  ///< Bytes of one pixel.
  std::uint8_t colorBitDepth;  ///< Mask form: bits of one pixel (8, 16, 24 or 32).
  std::uint8_t spareLocation;  ///< Lowest bit of the pixel bits no channel uses.
  std::uint8_t spareWidth;     ///< Width in bits of the pixel bits no channel uses.
  std::uint8_t redWidth;       ///< Width in bits of the red channel.
  std::uint8_t greenWidth;     ///< Width in bits of the green channel.
  std::uint8_t blueWidth;      ///< Width in bits of the blue channel.
  std::uint8_t alphaWidth;     ///< Width in bits of the alpha channel; 0: no alpha.
  std::uint8_t redLocation;    ///< Lowest bit of the red channel.
  std::uint8_t greenLocation;  ///< Lowest bit of the green channel.
  std::uint8_t blueLocation;   ///< Lowest bit of the blue channel.
  std::uint8_t alphaLocation;  ///< Lowest bit of the alpha channel.
  std::uint32_t redMask;       ///< The bits of the red channel.
  std::uint32_t greenMask;     ///< The bits of the green channel.
  std::uint32_t blueMask;      ///< The bits of the blue channel.
  std::uint32_t alphaMask;     ///< The bits of the alpha channel.
  std::uint32_t spareMask;     ///< The pixel bits no channel uses.
  std::int32_t maxPaletteIndex;  ///< 255 for the 8-bit palette formats, else 0.
  PaletteEntry palette[256];     ///< The palette of the 1-byte (palette index) formats.
};

/// An image in memory. Rows are stored top row first, `pitch` bytes apart; compressed images and
/// header-only decodes have pitch 0. Mip-map levels, and the faces of a cube map, follow one
/// another in the pixel block, which the image owns.
struct BaseImage {
  ColorData colorData;       ///< The layout of the pixels.
  std::int32_t width;        ///< Width in pixels.
  std::int32_t height;       ///< Height in pixels.
  std::int32_t pitch;        ///< Bytes from one row to the next.
  void* pixels;              ///< The pixel block (nullptr when there is none).
  std::int32_t mipMapCount;  ///< 0 or 1: one level.
  std::int32_t faceCount;    ///< 0 plain image, 6 cube map.
};

/// A rectangle with exclusive right and bottom edges.
struct ImageRect {
  int left;    ///< The left edge.
  int top;     ///< The top edge.
  int right;   ///< The right edge (exclusive).
  int bottom;  ///< The bottom edge (exclusive).
};

/// \name Image size limits
/// A header that claims more is refused as soon as it is read, so a small damaged or hostile
/// file never causes a large allocation.
///@{

/// Largest width or height any decoder accepts (the largest texture side any backend holds).
inline constexpr int kMaxImageDimension = 16384;
/// The most pixels any image may have in all (8192 x 8192, 256 MiB as A8R8G8B8; long strips such
/// as 16384 x 4096 stay within it).
inline constexpr std::int64_t kMaxImagePixels = 8192ll * 8192;
/// The largest pixel block the image functions allocate.
inline constexpr std::uint64_t kMaxImageBytes = 512ull << 20;

///@}

/// Whether an image of width x height pixels may exist: both sides positive and at most
/// kMaxImagePixels pixels in all. Every decoder (right after reading the header), every
/// function that allocates an image or a decompressed copy, and every graphic and texture
/// creation asks this before allocating anything of the image's size.
/// \return 0 when it may exist, else -1.
int CheckImageSize(std::int64_t width, std::int64_t height);

/// \name Colour data
///@{

/// Fills `out`: mask form when channelCount or channelBits is 0 (bitDepth 8, 16, 24 or 32), else
/// channel form.
/// \return 0, -1 for a layout it does not take.
int BuildColorData(ColorData* out, int bitDepth, std::uint32_t redMask, std::uint32_t greenMask,
                   std::uint32_t blueMask, std::uint32_t alphaMask, int channelCount = 0,
                   int channelBits = 0, int floatFlag = 0);
/// A8R8G8B8: 32-bit pixels 0xAARRGGBB.
int SetArgb8ColorData(ColorData* out);
/// X8R8G8B8: 32-bit pixels 0x00RRGGBB, no alpha.
int SetXrgb8ColorData(ColorData* out);
/// R8G8B8: 24-bit pixels 0xRRGGBB, no alpha.
int SetRgb24ColorData(ColorData* out);
/// 8-bit palette indexes: 256 zeroed entries for the caller to fill.
int SetPalette8ColorData(ColorData* out);
/// 8-bit palette indexes over a grey palette: entry i = grey level i, alpha 0.
int SetGray8ColorData(ColorData* out);

///@}

/// \name Images
///@{

/// Allocates pitch x height bytes (rows padded to 4 bytes), not initialised.
/// \return 0; -1 for a size that CheckImageSize refuses.
int AllocBaseImage(int width, int height, const ColorData* colorData, BaseImage* out);
/// AllocBaseImage with the A8R8G8B8 layout (SetArgb8ColorData).
int AllocArgb8BaseImage(int width, int height, BaseImage* out);
/// Frees the pixel block and zeroes the record.
/// \return Always 0.
int FreeBaseImage(BaseImage* image);

///@}

/// \name Colour codes
/// Colour codes: pixels of `colorData` as integers.
///@{

/// The colour code of a colour. Channels 0 to 255; 1-byte formats give the index of the nearest
/// palette entry.
std::uint32_t PackColorCode(const ColorData* colorData, int red, int green, int blue, int alpha);
/// The channels (0 to 255) of a colour code. Any out pointer may be null.
int UnpackColorCode(const ColorData* colorData, std::uint32_t code, int* red, int* green,
                    int* blue, int* alpha);

///@}

/// \name Pixels
/// One pixel, channels 0 to 255. A compressed image is decompressed in place first.
///@{

/// Reads one pixel, channels 0 to 255. Any out pointer may be null.
/// \return 0, -1 when the image has no pixels or (x, y) lies outside it.
int ReadBaseImagePixel(BaseImage* image, int x, int y, int* red, int* green, int* blue,
                       int* alpha);
/// Writes one pixel, channels 0 to 255.
/// \return 0, -1 when the image has no pixels or (x, y) lies outside it.
int WriteBaseImagePixel(BaseImage* image, int x, int y, int red, int green, int blue, int alpha);
/// The pixel as 0xAARRGGBB, channels widened by shifting (a 5-bit 31 reads as 248). 0 when the
/// image has no pixels or (x, y) lies outside it.
std::uint32_t ReadBaseImageColorCode(BaseImage* image, int x, int y);
/// Highest palette index used by an 8-bit palette image, -1 for any other image.
int MaxPaletteIndexUsed(const BaseImage* image);

///@}

/// \name Rectangles and copies
/// Rectangles are (x, y, width, height), clipped to the image; they fail when x or y lies at or
/// beyond the right or bottom edge or when width or height is not positive.
///@{

/// Sets every byte of the rectangle to zero.
/// \return 0, -1 on failure.
int ClearBaseImageRect(BaseImage* image, int x, int y, int width, int height);
/// Fills the whole image with one colour. For 1-byte images `red` is written as the palette
/// index.
/// \return 0, -1 on failure.
int FillBaseImage(BaseImage* image, int red, int green, int blue, int alpha);
/// Fills the rectangle with one colour. For 1-byte images `red` is written as the palette index.
/// \return 0, -1 on failure.
int FillBaseImageRect(BaseImage* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha);
/// Converting copy of the rectangle (sourceX, sourceY, width, height) of `source` to
/// (destX, destY) of `dest`, clipped to both images.
/// \return 0, -1 on failure.
int CopyBaseImageRect(int sourceX, int sourceY, int width, int height, int destX, int destY,
                      BaseImage* source, BaseImage* dest);
/// Converting copy of the whole of `source` to (destX, destY) of `dest`, clipped to both images.
/// \return 0, -1 on failure.
int CopyBaseImage(int destX, int destY, BaseImage* source, BaseImage* dest);

///@}

/// Writes the next mip-map level of a 16- or 32-bit mask-form image: width and height are each 1
/// or even and are halved unless 1.
/// \return 0, -1 for an image it does not take.
int HalveBaseImage(const ColorData* colorData, const void* sourcePixels, int sourcePitch,
                   int width, int height, void* destPixels, int destPitch);
/// DXT1-DXT5 to A8R8G8B8 (top level of every face); nothing for uncompressed images. `freeOld`
/// non-zero frees the compressed pixel block.
/// \return 0; -1 when the sides exceed kMaxImageDimension or all faces together exceed
///         kMaxImagePixels.
int DecompressBaseImage(BaseImage* image, int freeOld);

/// The value of a 16-bit (half-precision) float, its exponent and mantissa moved into place
/// (denormals, infinities and NaN are not treated apart).
float HalfToFloat(std::uint16_t half);
/// `value` as a 16-bit (half-precision) float, the mantissa cut to 10 bits; values too small for
/// one give 0, too large ones the top exponent.
std::uint16_t FloatToHalf(float value);

/// Converts the `sourceRect` of the source into the destination at (destX, destY). The alpha
/// image (optional) has the source's size. The caller guarantees that the rectangle lies inside
/// the source and fits the destination at that position.
///
/// Alpha, where the destination has it, comes from the source's red channel
/// (`alphaFromRedFlag`), else from the source's alpha, else from the alpha image, else it is
/// full, except that with `transparentFlag` pixels of `transparentColor` (0x00RRGGBB) get none.
/// `colorOffFlag` writes the colour channels as 0; `colorKeySkipFlag` leaves the destination
/// alone where the source has the transparent colour; `paletteRemapFlag` maps the indexes of a
/// palette-to-palette conversion to the nearest destination entries when the palettes differ.
/// \return 0; -1 for an empty rectangle or a pair of formats that cannot be converted.
int ConvertPixels(void* destPixels, int destPitch, const ColorData* destColorData,
                  const void* sourcePixels, int sourcePitch, const ColorData* sourceColorData,
                  const void* alphaPixels, int alphaPitch, const ColorData* alphaColorData,
                  int destX, int destY, const ImageRect* sourceRect, int transparentFlag,
                  std::uint32_t transparentColor, int colorOffFlag, int alphaFromRedFlag,
                  int colorKeySkipFlag, int paletteRemapFlag);

/// What a load starts from; copied when the load is requested.
struct ImageLoadOptions {
  const StreamOps* fileStreamOps;    ///< How files are read.
  const StreamOps* memoryStreamOps;  ///< How blocks of memory are read.
  int headerOnly;                    ///< 1: fill width, height and colour data only.
};

/// \name Loading image files
///@{

/// Fills `out` with the defaults: file stream operations, memory stream operations, full decode.
void InitImageLoadOptions(ImageLoadOptions* out);

/// Runs the decoders (BMP, JPEG, PNG, TGA, DDS, TIFF, raw BGRA) over a stream; the first that
/// accepts the data wins.
/// \return 0 or -1; on failure `out` is zeroed.
int LoadBaseImageFromStream(const StreamOps* ops, void* stream, BaseImage* out, int headerOnly);
/// From a file (plain or archived) opened through the engine's file access operations.
/// `options` null takes the defaults of InitImageLoadOptions.
/// \return 0 or -1.
int LoadBaseImage(const ImageLoadOptions* options, const char16_t* fileName, BaseImage* out);
/// From a block of memory that the caller keeps owning.
/// `options` null takes the defaults of InitImageLoadOptions.
/// \return 0 or -1.
int LoadBaseImage(const ImageLoadOptions* options, const void* data, std::size_t size,
                  BaseImage* out);
/// Also loads the alpha mask: for a file, the name with "_a" before the extension
/// ("Parts.png" -> "Parts_a.png", "Mask" -> "Mask_a").
/// \return -1 when the main image failed, 0 when both loaded, 1 when only the main image did.
int LoadBaseImageWithAlphaMask(const ImageLoadOptions* options, const char16_t* fileName,
                               BaseImage* out, BaseImage* alphaOut);
/// Also loads the alpha mask: from blocks of memory that the caller keeps owning, the image in
/// `data` and its mask in `alphaData` (null: none).
/// \return -1 when the main image failed, 0 when both loaded, 1 when only the main image did.
int LoadBaseImageWithAlphaMask(const ImageLoadOptions* options, const void* data,
                               std::size_t size, const void* alphaData, std::size_t alphaSize,
                               BaseImage* out, BaseImage* alphaOut);
/// The alpha mask's name for `fileName` into `buffer` (units, with the terminating zero).
/// \return 0; -1 when it does not fit.
int MakeAlphaMaskFileName(const char16_t* fileName, char16_t* buffer, int units);

///@}

}  // namespace ViZav
VIZAV_API_END
