// The imaging library (VIC32.DLL) as the main program reaches it: loaded by name the first
// time a picture function is needed and each entry point looked up on its first call. A
// missing library or entry point gives kImagingMissing (freeimage does nothing), and both are
// tried again at the next call, so a library installed while the program runs is found.
#pragma once

#include <string>

#include "qvshims/vic32.h"
#include "qvwin/types.h"

namespace host {

inline constexpr int kImagingMissing = -4;

int allocimage(VicImage* image, int32_t width, int32_t height, int32_t bits);
int copyimage(const VicImage* source, VicImage* destination);
void freeimage(VicImage* image);
int gifinfo(const char* path, VicGifInfo* info);
int jpeginfo(const char* path, VicJpegInfo* info);
int loadgif(const char* path, VicImage* image);
int loadjpg(const char* path, VicImage* image);
int victowinpal(const VicImage* image, HPALETTE* palette);

// 1 when the picture is in `image` (allocated at the picture's size and depth), else 0 with
// `image` empty.
int LoadJpegPicture(const char* path, VicImage* image);
int LoadGifPicture(const char* path, VicImage* image);

// A picture the caller keeps: loads `path` (JPEG when the name holds ".jpg", GIF when it holds
// ".gif", without case) and on success replaces `kept` with a copy of it. False, with `kept`
// as it was, when it cannot be had.
bool KeepPicture(const std::string& path, VicImage* kept);
inline bool ImageLoaded(const VicImage& image) { return image.bitmap != nullptr; }

// Frees the library (at program end); the next call loads it again.
void ReleaseImaging();

}  // namespace host
