// fuzz_seed_writer: writes the seed corpus of every fuzz target into OUT/<target>/, each seed a
// few kilobytes at most, made with the project's own code wherever it has some: the archive
// writer and LZ encoder (tools/), the content generators' sprites, PNG, DDS, WAVE and MP3
// writers and animal list (tools/content/), and the game's own save writer; small BMP, TGA,
// BGRA, JPEG (libjpeg) and TIFF (libtiff) pictures and odd WAVE files are written here, and
// Ogg Vorbis and Ogg Opus come from oggenc and opusenc with fixed serial numbers.
//   fuzz_seed_writer CONTENT_DIR OUT_DIR
// Run by fuzz/make_seeds.sh. Depends on those tools' libraries, the game library, libjpeg and
// libtiff.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <tiffio.h>

#include "archive_writer.h"
#include "audio_files.h"
#include "content_build.h"
#include "dxt.h"
#include "image_files.h"
#include "lz_encoder.h"
#include "save_data.h"
#include "shapes.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Root of every seed, set once in main and made absolute there; Seed writes each seed to
// g_out/target/name, so the target's folder name must match the fuzz target that reads it.
fs::path g_out;

// Appends the low 16 bits of v, low byte first; higher bits are dropped by the casts, so 0x1234
// gives 0x34 then 0x12.
void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Little-endian 32-bit word as two halves: 0x08080808 gives four 0x08 bytes, and 54 gives 36 00 00
// 00.
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// `a` is taken by value, so the caller's vector is untouched; the result is a followed by b.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads the whole file as raw bytes. A file that cannot be opened throws, which ends Run through
// main's catch.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Parent folders are made first and any old file is truncated. A stream that failed to open or
// write is caught by the single check after the write and turned into an exception.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
// Any seed over 6000 bytes throws and stops the whole run, so a generator that grows a seed fails
// loudly instead of writing a slow seed.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  if (bytes.size() > 6000) throw std::runtime_error(target + "/" + name + " is too large");
  WriteFile(g_out / target / name, bytes);
}

// UTF-16 little-endian, with a byte-order mark unless `mark` is false.
Bytes Utf16(const std::u16string& text, bool mark = true) {
  // Each UTF-16 unit becomes two bytes, low first; the mark 0xFEFF is written as FF FE.
  Bytes b;
  if (mark) Put16(b, 0xFEFF);
  for (char16_t unit : text) Put16(b, unit);
  return b;
}

// ----- Pictures.

kumipaz_content::Picture Sprite(const kumipaz_content::ContentLibraries& libraries,
                                const std::string& set, const std::string& sprite, int size) {
  // Throws when the set is missing; otherwise the named sprite is rendered square at `size`
  // pixels.
  const kumipaz_content::ShapeLibrary* library = libraries.textures->FindLibrary(set);
  if (library == nullptr) throw std::runtime_error("no sprite set " + set);
  return kumipaz_content::RenderSprite(*library, sprite, size, size);
}

// The alpha channel as an opaque grey picture: what an "_a" mask file holds.
kumipaz_content::Picture AlphaAsGrey(const kumipaz_content::Picture& p) {
  // Copies byte 3 of each pixel into bytes 0 to 2 of the mask and makes the mask fully opaque.
  kumipaz_content::Picture mask(p.width, p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::uint8_t* q = mask.At(x, y);
      q[0] = q[1] = q[2] = p.At(x, y)[3];
      q[3] = 255;
    }
  }
  return mask;
}

// Bottom-up BMP: 24-bit, or 8-bit with a grey palette.
Bytes Bmp(const kumipaz_content::Picture& p, int bits) {
  // BMP rows are padded to a multiple of four bytes: a 5-pixel 24-bit row is 15 bytes and becomes
  // 16; the 16-pixel 8-bit sprite needs no padding.
  const int rowBytes = (p.width * bits / 8 + 3) / 4 * 4;
  // 256 palette entries of four bytes each, only for the 8-bit form.
  const int paletteBytes = bits == 8 ? 1024 : 0;
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * p.height);
  Bytes b = Text("BM");
  // Whole file size: 14-byte file header, 40-byte info header, palette, then pixels.
  Put32(b, 54 + paletteBytes + pixelBytes);
  Put32(b, 0);
  // Offset of the pixel block from the start of the file.
  Put32(b, 54 + paletteBytes);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(p.width));
  // A positive height marks the rows as bottom-up, which is why the row loop below runs from the
  // last row to the first.
  Put32(b, static_cast<std::uint32_t>(p.height));
  Put16(b, 1);
  Put16(b, static_cast<unsigned>(bits));
  // Compression 0: pixels are stored uncompressed.
  Put32(b, 0);
  Put32(b, pixelBytes);
  // Horizontal and vertical resolution, 2835 pixels per metre each.
  Put32(b, 2835);
  Put32(b, 2835);
  // Colours used: all 256 palette entries for the 8-bit form, 0 for 24-bit.
  Put32(b, bits == 8 ? 256 : 0);
  Put32(b, 0);
  // Grey palette: entry i holds i in its three colour bytes and 0 in the fourth.
  for (int i = 0; i < paletteBytes / 4; ++i) Put32(b, 0x010101u * static_cast<std::uint32_t>(i));
  for (int y = p.height - 1; y >= 0; --y) {
    int written = 0;
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      if (bits == 8) {
        // An 8-bit pixel is the mean of the first three channels, which is also its index into the
        // grey palette.
        b.push_back(static_cast<std::uint8_t>((c[0] + c[1] + c[2]) / 3));
        written += 1;
      } else {
        // 24-bit pixels store the first three channels in reverse order.
        b.insert(b.end(), {c[2], c[1], c[0]});
        written += 3;
      }
    }
    // Zero padding up to rowBytes.
    for (; written < rowBytes; ++written) b.push_back(0);
  }
  return b;
}

// Uncompressed 32-bit TGA, top-left origin.
Bytes Tga(const kumipaz_content::Picture& p) {
  // Twelve header bytes: no ID field, no colour map, image type 2 (uncompressed true-colour), then
  // zero colour-map fields and zero origin; width and height follow.
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(b, static_cast<unsigned>(p.width));
  Put16(b, static_cast<unsigned>(p.height));
  b.push_back(32);
  // Descriptor 0x28: the low four bits say eight alpha bits and bit 5 puts the origin at the top
  // left, matching the top-down loop.
  b.push_back(0x28);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      b.insert(b.end(), {c[2], c[1], c[0], c[3]});
    }
  }
  return b;
}

// The engine's raw "BGRA" picture, 8 bits per channel.
Bytes Bgra(const kumipaz_content::Picture& p) {
  // Tag, the channel-depth word, width, then height; the pixels follow top-down with the first
  // three channels reversed and alpha last.
  Bytes b = Text("BGRA");
  Put32(b, 0x08080808u);
  Put32(b, static_cast<std::uint32_t>(p.width));
  Put32(b, static_cast<std::uint32_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* c = p.At(x, y);
      b.insert(b.end(), {c[2], c[1], c[0], c[3]});
    }
  }
  return b;
}

Bytes Jpeg(const kumipaz_content::Picture& p) {
  // With the standard error manager, a libjpeg error ends the process instead of returning here.
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows `memory`; the bytes are copied out and the buffer is released with
  // std::free once compression has finished.
  jpeg_mem_dest(&info, &memory, &size);
  info.image_width = static_cast<JDIMENSION>(p.width);
  info.image_height = static_cast<JDIMENSION>(p.height);
  // Three components: only the first three bytes of each pixel are used, so alpha is dropped.
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Low quality and optimised Huffman tables keep the JPEG under Seed's size cap.
  jpeg_set_quality(&info, 50, TRUE);
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width) * 3);
  // next_scanline advances by one for each jpeg_write_scanlines call, so each row is handed over
  // exactly once.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      std::memcpy(&row[static_cast<std::size_t>(x) * 3], p.At(x, y), 3);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes b(memory, memory + size);
  std::free(memory);
  return b;
}

// RGBA TIFF, written through a file (libtiff's simplest way out).
Bytes Tiff(const kumipaz_content::Picture& p, const fs::path& scratch) {
  // The same scratch file is overwritten on every call.
  const fs::path path = scratch / "seed.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot write a TIFF");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  // Declares the fourth sample as unassociated alpha.
  const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Deflate compression, with all rows in one strip.
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.height);
  for (int y = 0; y < p.height; ++y) {
    // Hands libtiff the row starting at the row's first pixel; the const_cast is needed only
    // because libtiff's signature takes a non-const buffer.
    TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(p.At(0, y)), static_cast<std::uint32_t>(y),
                      0);
  }
  // Closing flushes the file, so it must come before the read back.
  TIFFClose(tiff);
  return ReadFile(path);
}

// ----- Sounds.

// Mono WAVE of a short rising tone: PCM (8 or 16 bits) or IEEE float (32 bits).
Bytes Wave(int rate, int bits, bool floating, int frames) {
  // Mono, so bytes per sample is also the block alignment written below.
  const int bytesPerSample = bits / 8;
  Bytes data;
  for (int i = 0; i < frames; ++i) {
    // The phase grows quadratically, so the tone rises; half amplitude keeps every sample in
    // range.
    const double v = 0.5 * std::sin(i * (0.05 + i * 0.0005));
    if (floating) {
      // The float's bit pattern is copied into a word so that it can be written little-endian.
      const float f = static_cast<float>(v);
      std::uint32_t word;
      std::memcpy(&word, &f, 4);
      Put32(data, word);
    } else if (bits == 8) {
      // 8-bit WAVE samples are unsigned around 128: v between -0.5 and 0.5 maps to roughly 64 to
      // 192.
      data.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 127)));
    } else {
      const auto sample = static_cast<std::int16_t>(std::lround(v * 32767));
      // 16-bit samples are signed, written as their two's-complement low 16 bits.
      Put16(data, static_cast<unsigned>(sample) & 0xFFFF);
    }
  }
  Bytes fmt;
  // Format tag 3 (IEEE float) or 1 (PCM), followed by one channel.
  Put16(fmt, floating ? 3 : 1);
  Put16(fmt, 1);
  Put32(fmt, static_cast<std::uint32_t>(rate));
  // Byte rate is rate × bytes per sample for mono: 8000 Hz at 16 bits gives 16000.
  Put32(fmt, static_cast<std::uint32_t>(rate * bytesPerSample));
  Put16(fmt, static_cast<unsigned>(bytesPerSample));
  Put16(fmt, static_cast<unsigned>(bits));
  // A zero extension size, which makes the fmt chunk 18 bytes.
  Put16(fmt, 0);
  Bytes b = Text("RIFF");
  // The RIFF size counts everything after this field: 4 for "WAVE", 8 plus 18 for fmt, and 8 plus
  // data. The 400-frame 16-bit tone gives 4 + 26 + 8 + 800 = 838.
  Put32(b, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  b = Cat(b, Text("WAVEfmt "));
  Put32(b, static_cast<std::uint32_t>(fmt.size()));
  b = Cat(b, fmt);
  b = Cat(b, Text("data"));
  Put32(b, static_cast<std::uint32_t>(data.size()));
  return Cat(b, data);
}

// Interleaved stereo with the right channel the negation of the left; `frames` counts sample
// pairs.
kumipaz_content::StereoPcm Chirp(int frames) {
  kumipaz_content::StereoPcm pcm;
  for (int i = 0; i < frames; ++i) {
    const double phase = i * (0.03 + i * 0.00002);
    const auto v = static_cast<std::int16_t>(std::lround(12000 * std::sin(phase)));
    pcm.samples.push_back(v);
    pcm.samples.push_back(static_cast<std::int16_t>(-v));
  }
  return pcm;
}

// Runs an encoder command ("IN" and "OUT" stand for the file names) on a WAVE written to the
// scratch folder and returns what it wrote.
Bytes Encode(const fs::path& scratch, const Bytes& wave, std::string command) {
  // The same two scratch files are reused by every call.
  const fs::path input = scratch / "in.wav";
  const fs::path output = scratch / "out.bin";
  WriteFile(input, wave);
  // Removing the old output means ReadFile can only find what this command wrote; if nothing was
  // written, it throws.
  fs::remove(output);
  // The command must contain both placeholders; a missing one makes std::string::replace throw
  // std::out_of_range, which main reports. The paths are single-quoted for the shell.
  command.replace(command.find("IN"), 2, "'" + input.string() + "'");
  command.replace(command.find("OUT"), 3, "'" + output.string() + "'");
  // A non-zero exit status throws. The encoder's own output goes to /dev/null.
  if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
  return ReadFile(output);
}

// ----- Archives.

// Gives the folder and everything in it one fixed time, since the archive stores file times.
void FixTimes(const fs::path& folder) {
  using namespace std::chrono;
  // One fixed moment converted to the file clock, so that packing the same tree twice gives the
  // same archive bytes.
  const auto fixed = file_clock::from_sys(sys_seconds{sys_days{year{2024} / January / 1}});
  // Every entry below the folder is stamped first, then the folder itself.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    fs::last_write_time(entry.path(), fixed);
  }
  fs::last_write_time(folder, fixed);
}

// An empty key turns off useKeyString, which the memory seeds below label as the default key.
Bytes Pack(const fs::path& folder, int version, bool compress, const std::string& key) {
  kumipaz_tools::ArchiveWriteOptions options;
  options.version = version;
  options.compress = compress;
  options.useKeyString = !key.empty();
  options.keyString = key;
  return kumipaz_tools::PackFolder(folder, options);
}

// The game's save file for a ranking table, written by the game's own writer.
Bytes SaveFile(const fs::path& scratch, bool scores) {
  // The global table is reset to its defaults before each save. With scores, each rank and mode
  // gets (kRankingSize − rank) × 1000 × (mode + 1), so rank 0 in mode 2 gets kRankingSize × 3000.
  gRankingTable = RankingTableRecord{};
  if (scores) {
    for (int rank = 0; rank < kRankingSize; ++rank) {
      for (int mode = 0; mode < 3; ++mode) {
        gRankingTable.scores[rank][mode] = (kRankingSize - rank) * 1000 * (mode + 1);
        const std::int32_t date[6] = {2024, 1 + rank, 1 + mode, 12, 30, rank};
        // Six 32-bit values are copied into each date slot, so a slot must hold at least 24 bytes.
        std::memcpy(gRankingTable.dates[rank][mode], date, sizeof date);
      }
    }
  }
  const fs::path folder = scratch / "save";
  fs::create_directories(folder);
  // WriteSaveData writes into the current directory, so the call runs inside the scratch save
  // folder and the directory is restored before the result is checked.
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  const int written = WriteSaveData();
  fs::current_path(previous);
  if (written != 0) throw std::runtime_error("the game's save writer failed");
  return ReadFile(folder / "save.dat");
}

void Run(const fs::path& content, const fs::path& scratch) {
  using kumipaz_content::DdsFormat;
  using kumipaz_content::EncodeDds;
  using kumipaz_content::EncodePng;
  // Content libraries are loaded once and shared by every generator below.
  const kumipaz_content::ContentLibraries libraries = kumipaz_content::LoadLibraries(content);
  // A 16×16 sprite and an 8×8 one, small enough for every encoding to stay under the seed cap.
  const kumipaz_content::Picture animal = Sprite(libraries, "land", "animal1", 16);
  const kumipaz_content::Picture fish = Sprite(libraries, "sea", "animal2", 8);
  const Bytes png = EncodePng(animal);
  const Bytes pngMask = EncodePng(AlphaAsGrey(animal));
  const Bytes ddsBlock = EncodeDds(animal, DdsFormat::kBlock, "seed").bytes;
  const Bytes ddsArgb = EncodeDds(fish, DdsFormat::kArgb, "seed").bytes;
  const Bytes bmp24 = Bmp(fish, 24);
  const Bytes bmp8 = Bmp(animal, 8);
  const Bytes tga = Tga(fish);

  const Bytes wave16 = Wave(8000, 16, false, 400);
  const Bytes wave8 = Wave(11025, 8, false, 600);
  const Bytes waveFloat = Wave(8000, 32, true, 200);
  const Bytes waveStereo = kumipaz_content::EncodeWave(Chirp(300));
  const Bytes mp3 = kumipaz_content::EncodeMp3(Chirp(1200), false, 64, "seed");
  // Fixed serial numbers make the Ogg output the same on every run.
  const Bytes vorbis = Encode(scratch, wave16, "oggenc -Q --serial 1 -q 0 -o OUT IN");
  const Bytes opus =
      Encode(scratch, Wave(8000, 16, false, 800), "opusenc --quiet --serial 1 --bitrate 6 IN OUT");

  // Pictures, every decoder.
  const std::string images = "fuzz_load_base_image";
  Seed(images, "sprite.png", png);
  Seed(images, "sprite-dxt.dds", ddsBlock);
  Seed(images, "sprite-argb.dds", ddsArgb);
  Seed(images, "sprite24.bmp", bmp24);
  Seed(images, "sprite8.bmp", bmp8);
  Seed(images, "sprite.tga", tga);
  Seed(images, "sprite.bgra", Bgra(fish));
  Seed(images, "sprite.jpg", Jpeg(animal));
  Seed(images, "sprite.tif", Tiff(fish, scratch));

  // Block data: DXT1 and DXT5 blocks of the sprite behind the five choice bytes.
  const std::string blocks = "fuzz_decompress_base_image";
  for (int format : {1, 5}) {
    // The five choice bytes: format − 1 (the target adds 1 back), width and height 15 (the target
    // adds 1, giving 16), no mip-maps, one face. Sixteen 4×4 blocks follow: 128 bytes for DXT1,
    // 256 for DXT5.
    Bytes b = {static_cast<std::uint8_t>(format - 1), 15, 15, 0, 0};
    for (int by = 0; by < 4; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        std::uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) {
          // Gathers one 4×4 block row by row: i % 4 is the column and i / 4 is the row inside the
          // block.
          std::memcpy(rgba + i * 4, animal.At(bx * 4 + i % 4, by * 4 + i / 4), 4);
        }
        std::uint8_t out[16];
        if (format == 1) {
          kumipaz_content::EncodeDxt1Block(rgba, out);
          b.insert(b.end(), out, out + 8);
        } else {
          kumipaz_content::EncodeDxt5Block(rgba, out);
          b.insert(b.end(), out, out + 16);
        }
      }
    }
    Seed(blocks, "dxt" + std::to_string(format) + "-16x16", b);
    // Five mip levels (16, 8, 4, 2, 1) need 16 + 4 + 1 + 1 + 1 = 23 blocks per face, 184 bytes
    // each face in DXT1 and 1104 for six faces; the target repeats the 128 given bytes to fill
    // that.
    b[3] = 5;  // mip-maps
    b[4] = 1;  // cube map
    Seed(blocks, "dxt" + std::to_string(format) + "-cube-mips", b);
  }

  // Sounds behind the converter's control byte (0: every decoder).
  const std::string converter = "fuzz_sound_converter";
  // Control bytes in the converter target: 0 skips no decoder; 0x40 selects its 1 argument instead
  // of 2 and seeks to 2000; 0x20 seeks to 1000.
  Seed(converter, "pcm16.wav", Cat({0}, wave16));
  Seed(converter, "pcm8.wav", Cat({0x40}, wave8));
  Seed(converter, "float.wav", Cat({0x20}, waveFloat));
  Seed(converter, "stereo.wav", Cat({0}, waveStereo));
  Seed(converter, "chirp.mp3", Cat({0}, mp3));
  Seed(converter, "tone.ogg", Cat({0}, vorbis));
  Seed(converter, "tone.opus", Cat({0}, opus));

  // Streamed sounds: control, play, loop start, end sample, then the sound.
  const std::string stream = "fuzz_sound_stream";
  auto streamSeed = [&](const std::string& name, std::uint8_t control, std::uint8_t play,
                        std::uint16_t loopStart, std::uint16_t end, const Bytes& sound) {
    Bytes b = {control, play};
    Put16(b, loopStart);
    Put16(b, end);
    Seed(stream, name, Cat(b, sound));
  };
  // 0x01 is a single memory source played once, and play 0x07 gives eight pulls. 0x40 is a decoded
  // source with loop count −1; play 0x27 also sets bit 5 for the replay.
  streamSeed("memory-wav", 0x01, 0x07, 0, 0, wave16);
  streamSeed("decoded-loop-wav", 0x40, 0x27, 100, 300, wave8);
  // 0x0A is the stream kind with three sources; 0x11 adds a second sound sharing the output; 0xA1
  // loops once in loop play.
  streamSeed("stream-three-sources-wav", 0x0A, 0x03, 0, 0, waveFloat);
  streamSeed("shared-output-mp3", 0x11, 0x05, 0, 0, mp3);
  streamSeed("memory-ogg", 0xA1, 0x06, 200, 0, vorbis);
  streamSeed("stream-opus", 0x22, 0x04, 0, 0, opus);
  // 0x03 takes the file path; play 0x47 gives LoadSoundFile 1 + 1 = 2.
  streamSeed("file-wav", 0x03, 0x47, 0, 0, waveStereo);

  // Asynchronous loads: control, picture length, picture, sound.
  const std::string async = "fuzz_async_load";
  auto asyncSeed = [&](const std::string& name, std::uint8_t control, const Bytes& picture,
                       const Bytes& sound) {
    Bytes b = {control};
    // The target reads this length as one 16-bit word; the 6000-byte seed cap keeps every picture
    // below 65536 bytes.
    Put16(b, static_cast<unsigned>(picture.size()));
    Seed(async, name, Cat(Cat(b, picture), sound));
  };
  // 0x15 picks .bmp and .mp3 with sound argument 2. 0x4A picks .dds and .ogg and sets bit 6, which
  // passes 1 to FileOpenRead. 0x80 deletes the picture while its load is queued, and 0x90 deletes
  // the sound.
  asyncSeed("png-wav", 0x00, png, wave16);
  asyncSeed("bmp-mp3", 0x05 | 0x10, bmp24, mp3);
  asyncSeed("dds-ogg", 0x0A | 0x40, ddsBlock, vorbis);
  asyncSeed("tga-opus", 0x0F, tga, opus);
  asyncSeed("png-wav-cancel-picture", 0x80, png, wave8);
  asyncSeed("png-wav-cancel-sound", 0x90, png, wave8);

  // Pictures with their alpha masks: extension choice, main length, main, mask.
  const std::string alpha = "fuzz_alpha_mask_image";
  auto alphaSeed = [&](const std::string& name, std::uint8_t control, const Bytes& main,
                       const Bytes& mask) {
    Bytes b = {control};
    Put16(b, static_cast<unsigned>(main.size()));
    Seed(alpha, name, Cat(Cat(b, main), mask));
  };
  alphaSeed("png-png", 0x00, png, pngMask);
  alphaSeed("bmp-bmp", 0x41, Bmp(animal, 24), bmp8);
  alphaSeed("dds-dds", 0x82, ddsBlock,
            EncodeDds(AlphaAsGrey(animal), DdsFormat::kBlock, "seed").bytes);
  alphaSeed("png-no-mask", 0x10, png, {});
  // A 16×16 main picture paired with an 8×8 mask.
  alphaSeed("mask-of-another-size", 0x03, png, EncodePng(AlphaAsGrey(fish)));

  // LZ streams.
  const std::string lz = "fuzz_lz_decode";
  // One list serves both the LZ seed and the animal-list seeds.
  const Bytes list = kumipaz_content::AnimalListBytes(libraries.setEntries);
  auto lzSeed = [&](const std::string& name, const Bytes& data) {
    // Each seed is the LZ encoding of the data, which is the decoder target's input.
    Seed(lz, name, kumipaz_tools::EncodeLZ(data.data(), data.size()));
  };
  lzSeed("text", Text("the quick brown fox jumps over the lazy dog; the lazy dog sleeps. "
                      "the quick brown fox jumps again, and again, and again."));
  lzSeed("runs", Bytes(700, 0xAB));
  lzSeed("picture", bmp8);
  lzSeed("list", list);
  // Even empty data is encoded, giving a stream with no body.
  lzSeed("empty", {});

  // Archives: a small tree shaped like the game's Data folder.
  const fs::path tree = scratch / "Data";
  fs::create_directories(tree / "Texture");
  fs::create_directories(tree / "Se");
  // Empty stays a folder with no files in it.
  fs::create_directories(tree / "Bgm" / "Empty");
  WriteFile(tree / "Texture" / "TitleLogo.dds", ddsArgb);
  // Frame2.dds and Title.mp3 are not real pictures or sounds: only the archive code reads them
  // here.
  WriteFile(tree / "Texture" / "Frame2.dds", Bytes(300, 0x55));
  // Takes the MP3's first 600 bytes, so the MP3 must be at least that long.
  WriteFile(tree / "Se" / "Select1.mp3", Bytes(mp3.begin(), mp3.begin() + 600));
  WriteFile(tree / "Se" / "Spout.wav", Wave(8000, 8, false, 300));
  WriteFile(tree / "Bgm" / "Title.mp3", Text("not really an MP3, but it packs well. packs well."));
  WriteFile(tree / "Readme.txt", Text("Kumipaz data\r\n"));
  // Times are fixed after the last write, since writing a file changes both its own time and its
  // folder's.
  FixTimes(tree);
  const std::string buildKey = KUMIPAZ_ARCHIVE_KEY;
  const std::string file = "fuzz_archive_file";
  Seed(file, "data-v6-packed.bin", Pack(tree, 6, true, buildKey));
  Seed(file, "data-v6-stored.bin", Pack(tree, 6, false, buildKey));
  Seed(file, "data-v5.bin", Pack(tree, 5, true, buildKey));
  Seed(file, "data-v1.bin", Pack(tree, 1, true, buildKey));
  // The memory target's first byte: bit 0 copy, bit 1 keep scrambled, bits 2-3 the key
  // (0: the default key, 1: "fuzzKey").
  const std::string memory = "fuzz_archive_memory";
  // 0x01 sets the copy bit. 0x06 keeps the data scrambled and picks key 1. 0x04 picks key 1 with
  // stored entries.
  Seed(memory, "default-key-in-place", Cat({0x00}, Pack(tree, 6, true, "")));
  Seed(memory, "default-key-copied-v3", Cat({0x01}, Pack(tree, 3, true, "")));
  Seed(memory, "key-scrambled-v6", Cat({0x06}, Pack(tree, 6, true, "fuzzKey")));
  Seed(memory, "key-stored-v4", Cat({0x04}, Pack(tree, 4, false, "fuzzKey")));

  // Animal lists: the game's own, one set, and one with a long display name.
  const std::string animals = "fuzz_animal_list";
  Seed(animals, "list.txt", list);
  // Indexing entry 1 needs at least two set entries.
  Seed(animals, "one-set.txt", kumipaz_content::AnimalListBytes({libraries.setEntries[1]}));
  Seed(animals, "spaces-and-long-name.txt",
       Utf16(u"Land 陸 の\r\n" + std::u16string(300, u'ど') + u"\r\n  Farm\r\n牧場\r\n"));

  // Scans: format choice, flags (bit 6: asynchronous reading, low bits: repeats), then the file.
  const std::string scan = "fuzz_file_scan_format";
  // Choice 0 is "%s,%s" with flags 1 giving two scans; choice 2 with 0x42 is three integers, read
  // asynchronously in three scans.
  Seed(scan, "two-words", Cat({0, 1}, Utf16(u"alpha,beta\r\ngamma\r\n")));
  Seed(scan, "numbers", Cat({2, 0x42}, Utf16(u"12 -7 0x1F\r\n3 4 5\r\n")));
  // This text has no byte-order mark.
  Seed(scan, "sizes", Cat({4, 0}, Utf16(u"123456789012 ff -3 2.5\r\n", false)));
  Seed(scan, "floats", Cat({6, 1}, Utf16(u"3.25 -1.5e2 +7 .5e-1 1e400\r\n")));
  Seed(scan, "sets", Cat({9, 0}, Utf16(u"abc123,DEADbeef\r\n")));
  // Choice 11 is "%S %S", read asynchronously.
  Seed(scan, "shift-jis", Cat({11, 0x40}, Utf16(u"陸のどうぶつ 海\r\n")));
  // 0x86 asks for six format units, but "%d:%s" has only five, so the target takes the following
  // byte-order mark as the sixth unit and the file then starts at "5".
  Bytes ownFormat = {0x80 + 6, 0};
  for (char16_t unit : std::u16string(u"%d:%s")) Put16(ownFormat, unit);
  Seed(scan, "own-format", Cat(ownFormat, Utf16(u"5:five\r\n")));

  // The save file, empty and full.
  const std::string save = "fuzz_save_data";
  Seed(save, "save-empty.dat", SaveFile(scratch, false));
  Seed(save, "save-ranked.dat", SaveFile(scratch, true));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seed_writer CONTENT_DIR OUT_DIR\n");
    return 1;
  }
  // Made absolute because SaveFile changes the current directory while Run is writing seeds.
  g_out = fs::absolute(argv[2]);
  // The process ID keeps concurrent runs in separate scratch folders.
  const fs::path scratch =
      fs::temp_directory_path() / ("kumipaz-seeds-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  int status = 0;
  try {
    Run(fs::absolute(argv[1]), scratch);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seed_writer: %s\n", error.what());
    status = 1;
  }
  // The scratch folder is removed whether Run succeeded or threw; a failure only sets the exit
  // status to 1.
  fs::remove_all(scratch);
  return status;
}
