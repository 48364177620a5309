// The style wizard's model of one report style, and the operations on Style.ini it runs:
// the style list, reading, saving, renaming and deleting a style, and choosing a picture.
#pragma once

#include <string>
#include <vector>

#include "imaging.h"
#include "qvshell/style_file.h"
#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace host {

inline constexpr size_t kMaxStyleNames = 50;
inline constexpr size_t kMaxStyleName = 64;

struct StyleModel {
  HINSTANCE resources = nullptr;
  std::string folder;     // the installation folder, ending with "/"
  std::string styleFile;  // folder + "Style.ini"
  // Colours, fonts, shown columns, sort column, alignment, long description, frame width,
  // frame page and TOC width; its picture names are not used (see below).
  qvui::StyleSettings style;
  int columnOrder[qvui::kStyleColumnCount] = {0, 1, 2, 3};  // the shown ones first, in list order
  int shownCount = 0;
  bool newStyleMode = false;
  std::vector<std::string> names;
  std::string current;
  bool backgroundOn = false;
  std::string backgroundName;
  VicImage background{};
  std::string logoName;
  VicImage logo{};
  HPALETTE logoPalette = nullptr;
  bool stripStale = true;
};

// The program's one model.
StyleModel& Styles();

// The opening values; the picture names, the logo and the current name are kept.
void InitStyleModel(HINSTANCE resources);
// Reads the list (at most kMaxStyleNames) into the model and, when given, the list box.
void ReadStyleList(HWND listBox);
// Fills the model from the style's section and loads its pictures.
void ReadStyle(const std::string& name);
// Stores the model under `name`: 0 when the user declined to overwrite, 1 stored, -1 when the
// file could not be written (the user was told).
int SaveStyle(HWND owner, const std::string& name);
[[nodiscard]] bool WriteStyle(const std::string& name);
// Removes or renames the style at that position of the model's list (and of `listBox`).
void DeleteStyle(HWND owner, HWND listBox, int index);
void RenameStyle(HWND owner, HWND listBox, int index);
// Lets the user choose a GIF or JPEG file, copies it into the images folder and stores its bare
// name in `name`; false when cancelled.
bool PickStyleImage(HWND owner, std::string& name);
// Loads the named picture of the images folder as the background / logo (lower-casing the
// background's name); false, with the previous picture kept, when it cannot be had.
bool LoadStyleBackground(const std::string& name);
bool LoadStyleLogo(const std::string& name);
// Frees the model's pictures and palette (at program end).
void FreeStyleModel();

// The settings the model would write (its pictures' names filled in).
qvui::StyleSettings StyleToWrite();

}  // namespace host
