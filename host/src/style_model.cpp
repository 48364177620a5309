// The style model and its operations on Style.ini.
#include "style_model.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dialog_helpers.h"
#include "qvwin/commdlg.h"
#include "qvwin/controls.h"
#include "qvwin/ini.h"
#include "qvwin/file.h"
#include "qvwin/gdi.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/window.h"
#include "style_wizard.h"

namespace host {
namespace {

constexpr UINT kTextWizardCaption = 9510;
constexpr UINT kTextOverwrite = 9511;
constexpr UINT kTextCannotOpen = 9512;
constexpr UINT kTextOpenPicture = 9513;
constexpr UINT kTextPictureFilter = 9514;
constexpr UINT kTextCannotWrite = 9516;

// The opening colours as RRGGBB.
constexpr const char* kOpeningColours[qvui::kStyleColorCount] = {"80FFFF", "000000", "000080", "00FF40", "FFFF80",
                                                                 "0000FF", "800000", "FFFFFF", "C0C0C0", "000000",
                                                                 "FFFFFF", "000000", "000000"};
// Indexed like the model's font slots: InitStyleModel copies entry i into style.fonts[i], so the
// order here matters.
constexpr const char* kOpeningFonts[qvui::kStyleFontCount] = {"Arial", "Times New Roman", "Times New Roman", "Arial",
                                                              "Arial"};

// The text is turned into a std::string before the local buffer goes out of scope, so callers may
// hold on to the result.
std::string Lang(UINT id) {
  char text[256];
  return LoadLangText(id, text);
}

// The path is appended directly to the language text, so any space or line break between them has
// to be part of that text.
void FileBox(HWND owner, UINT text, const std::string& path) {
  MessageBoxA(owner, (Lang(text) + path).c_str(), Lang(kTextWizardCaption).c_str(), MB_OK | MB_ICONERROR);
}

// Relies on the folder ending in a slash, which InitStyleModel ensures. Before that call the
// result would be a relative path.
std::string ImagesFolder() { return Styles().folder + "Base/Images/"; }

// The shown columns in ascending order first, then the others.
void OrderColumns(StyleModel& m) {
  // With columns 0 and 2 shown, the first loop puts 0, 2 in front and the second appends 1, 3,
  // giving the order 0, 2, 1, 3 and a shownCount of 2.
  int n = 0;
  for (int c = 0; c < qvui::kStyleColumnCount; ++c)
    if (m.style.shown[c]) m.columnOrder[n++] = c;
  // Has to be taken between the two loops, because n goes on counting the hidden columns
  // afterwards.
  m.shownCount = n;
  for (int c = 0; c < qvui::kStyleColumnCount; ++c)
    if (!m.style.shown[c]) m.columnOrder[n++] = c;
}

// A null list box is accepted, so ReadStyleList can also be used just to refresh the model.
void SetListBox(HWND listBox, const std::vector<std::string>& names) {
  if (!listBox) return;
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names) SendMessageA(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

}  // namespace

// The model is built on the first call. FreeStyleModel resets it in place, so references obtained
// earlier stay valid.
StyleModel& Styles() {
  static StyleModel model;
  return model;
}

void InitStyleModel(HINSTANCE resources) {
  StyleModel& m = Styles();
  m.resources = resources;
  m.folder = qvp::ProgramDir();
  // The empty test must come first, since back() may not be called on an empty string. Every later
  // path is built by plain appending to this folder.
  if (m.folder.empty() || m.folder.back() != '/') m.folder += '/';
  m.styleFile = m.folder + "Style.ini";
  qvui::StyleSettings& s = m.style;
  for (int i = 0; i < qvui::kStyleColorCount; ++i) s.colors[i] = qvui::ParseStyleColour(kOpeningColours[i]);
  for (int i = 0; i < qvui::kStyleFontCount; ++i) s.fonts[i] = kOpeningFonts[i];
  std::fill(std::begin(s.shown), std::end(s.shown), false);
  s.shown[0] = s.shown[1] = s.shown[2] = true;
  // Derives columnOrder and shownCount from the flags, so it must follow the assignment of
  // s.shown.
  OrderColumns(m);
  s.sortBy = 0;
  s.alignment = qvui::StyleAlignment::Left;
  s.longDescription = 1;
  s.frameWidth = 1;
  s.framePage = 0;
  s.tocWidth = 20;
  m.newStyleMode = false;
  m.names.clear();
  m.backgroundOn = false;
  // The picture has to be released before the descriptor is overwritten, otherwise its memory
  // could no longer be reached.
  if (ImageLoaded(m.background)) freeimage(&m.background);
  m.background = VicImage{};
  // The colours changed, so the preview must rebuild its colour strip before the next fill.
  m.stripStale = true;
}

void ReadStyleList(HWND listBox) {
  StyleModel& m = Styles();
  m.names = qvui::ReadStyleNames(m.styleFile.c_str());
  // Only the model is cut to the limit; the file may list more styles. Code that rewrites the list
  // therefore reads it from the file again.
  if (m.names.size() > kMaxStyleNames) m.names.resize(kMaxStyleNames);
  SetListBox(listBox, m.names);
}

bool LoadStyleBackground(const std::string& name) {
  StyleModel& m = Styles();
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The name is recorded before loading, so it stays set even if the picture cannot be loaded.
  // LoadStyleLogo differs: it changes its name only on success.
  m.backgroundName = lower;
  return KeepPicture(ImagesFolder() + lower, &m.background);
}

bool LoadStyleLogo(const std::string& name) {
  StyleModel& m = Styles();
  if (!KeepPicture(ImagesFolder() + name, &m.logo)) return false;
  m.logoName = name;
  // The palette belongs to the previous logo and is dropped only once the new one has loaded. If
  // no new palette can be made, the handle stays null and the logo is drawn without one.
  if (m.logoPalette) DeleteObject(m.logoPalette);
  m.logoPalette = nullptr;
  HPALETTE palette = nullptr;
  if (victowinpal(&m.logo, &palette) == 0) m.logoPalette = palette;
  return true;
}

void ReadStyle(const std::string& name) {
  StyleModel& m = Styles();
  qvui::StyleSettings read =
      qvui::ReadStyleSettings(m.styleFile.c_str(), name.c_str(), qvui::StyleColourDefaults::Wizard, 1);
  // Both names are copied out first because the next statement moves the settings away and leaves
  // their strings unspecified.
  const std::string background = read.background, logo = read.logo;
  m.style = std::move(read);
  OrderColumns(m);
  m.backgroundOn = !background.empty();
  if (!background.empty()) {
    LoadStyleBackground(background);
  } else {
    // A style without a background must not inherit the picture of the style read before it, so
    // both name and image are cleared.
    m.backgroundName.clear();
    if (ImageLoaded(m.background)) freeimage(&m.background);
    m.background = VicImage{};
  }
  // Set ahead of the load and regardless of its outcome, so a style whose logo file is missing
  // still keeps that name when it is saved again.
  m.logoName = logo;
  LoadStyleLogo(logo);
  m.stripStale = true;
}

// The shown flags are rebuilt from the first shownCount entries of columnOrder, which decide here
// rather than style.shown. With the order 2, 0, 1, 3 and a count of 2, columns 0 and 2 are written
// as shown. Only a copy is changed.
qvui::StyleSettings StyleToWrite() {
  const StyleModel& m = Styles();
  qvui::StyleSettings s = m.style;
  for (int c = 0; c < qvui::kStyleColumnCount; ++c) s.shown[c] = false;
  for (int i = 0; i < m.shownCount; ++i) s.shown[m.columnOrder[i]] = true;
  s.background = m.backgroundOn ? m.backgroundName : std::string();
  s.logo = m.logoName.empty() ? std::string("qvlogoss.gif") : m.logoName;
  return s;
}

bool WriteStyle(const std::string& name) {
  return qvui::WriteStyleSettings(Styles().styleFile.c_str(), name.c_str(), StyleToWrite());
}

int SaveStyle(HWND owner, const std::string& name) {
  StyleModel& m = Styles();
  const bool found = std::find(m.names.begin(), m.names.end(), name) != m.names.end();
  // An existing name is questioned only in new-style mode; otherwise saving replaces the style
  // without asking. Declining returns before anything is written.
  if (found && m.newStyleMode) {
    char text[512];
    std::snprintf(text, sizeof text, Lang(kTextOverwrite).c_str(), name.c_str());
    if (MessageBoxA(owner, text, Lang(kTextWizardCaption).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
  }
  bool ok = true;
  if (!found) {
    // The model holds at most kMaxStyleNames; further styles are listed in the file all the same.
    const std::string key = "Style " + std::to_string(m.names.size() + 1);
    ok = WritePrivateProfileStringA(qvui::kStyleListSection, key.c_str(), name.c_str(), m.styleFile.c_str());
    if (ok && m.names.size() < kMaxStyleNames) m.names.push_back(name);
  }
  // Skipped when the list entry could not be written, so the section is not stored under a name
  // the list lacks.
  ok = ok && WriteStyle(name);
  if (!ok) {
    FileBox(owner, kTextCannotWrite, m.styleFile);
    return -1;
  }
  m.current = name;
  return 1;
}

void DeleteStyle(HWND owner, HWND listBox, int index) {
  StyleModel& m = Styles();
  if (index < 0 || size_t(index) >= m.names.size()) return;
  const std::string name = m.names[size_t(index)];
  if (!qvp::FileExists(m.styleFile) || !qvui::DeleteStyleSection(m.styleFile.c_str(), name.c_str())) {
    FileBox(owner, kTextCannotOpen, m.styleFile);
    return;
  }
  const size_t oldCount = qvui::ReadStyleNames(m.styleFile.c_str()).size();
  // Taken from the file and not from m.names, which is capped: writing the capped list back would
  // lose the styles beyond it. Erasing by the same index works because both lists share their
  // order.
  std::vector<std::string> all = qvui::ReadStyleNames(m.styleFile.c_str());
  all.erase(all.begin() + index);
  if (!qvui::WriteStyleNames(m.styleFile.c_str(), all, oldCount)) FileBox(owner, kTextCannotWrite, m.styleFile);
  m.names.erase(m.names.begin() + index);
  if (listBox) SendMessageA(listBox, LB_DELETESTRING, WPARAM(index), 0);
  // With nothing left, the selection below would come out as -1, so the function ends here.
  if (m.names.empty()) return;
  // The style that moved into the gap is selected, or the new last one. Deleting index 2 of three
  // leaves two names, and min(2, 1) selects index 1.
  const int select = std::min(index, int(m.names.size()) - 1);
  if (listBox) SendMessageA(listBox, LB_SETCURSEL, WPARAM(select), 0);
  ReadStyle(m.names[size_t(select)]);
  m.current = m.names[size_t(select)];
}

void RenameStyle(HWND owner, HWND listBox, int index) {
  StyleModel& m = Styles();
  if (index < 0 || size_t(index) >= m.names.size()) return;
  const std::string old = m.names[size_t(index)];
  // Starts as the old name and is changed by the dialog; cancelling or leaving it unchanged
  // touches neither file nor list.
  std::string fresh = old;
  if (!RunRenameDialog(owner, fresh) || fresh == old) return;
  if (!qvp::FileExists(m.styleFile) || !qvui::RenameStyleSection(m.styleFile.c_str(), old.c_str(), fresh.c_str())) {
    FileBox(owner, kTextCannotOpen, m.styleFile);
    return;
  }
  std::vector<std::string> all = qvui::ReadStyleNames(m.styleFile.c_str());
  // Matched by name, so a name listed twice is changed in both places. The number of entries stays
  // the same.
  for (std::string& n : all)
    if (n == old) n = fresh;
  if (!qvui::WriteStyleNames(m.styleFile.c_str(), all, all.size())) FileBox(owner, kTextCannotWrite, m.styleFile);
  m.names[size_t(index)] = fresh;
  if (m.current == old) m.current = fresh;
  if (listBox) {
    // A list box has no message for replacing an item's text, so it is deleted and inserted at the
    // same position. Deleting drops the selection, which is then set again.
    SendMessageA(listBox, LB_DELETESTRING, WPARAM(index), 0);
    SendMessageA(listBox, LB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(fresh.c_str()));
    SendMessageA(listBox, LB_SETCURSEL, WPARAM(index), 0);
  }
}

bool PickStyleImage(HWND owner, std::string& name) {
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s", name.c_str());
  const std::string title = Lang(kTextOpenPicture);
  std::string filter = Lang(kTextPictureFilter);
  // The dialog expects pairs of label and pattern, each ended by a zero byte, with one more zero
  // after the last. The zeros are pushed singly because appending a literal stops at its first
  // zero.
  filter.push_back('\0');
  filter += "*.gif;*.jpg";
  filter.push_back('\0');
  filter.push_back('\0');
  const std::string initialDir = ImagesFolder();
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrInitialDir = initialDir.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_SHOWHELP | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&ofn)) return false;
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  // Either kind of separator may occur, and the later of the two marks the start of the bare file
  // name. Without any separator the whole path is the name.
  const char* base = std::max(slash, back);
  name = base ? base + 1 : path;
  const std::string target = initialDir + name;
  // Copying onto itself (a picture chosen in the images folder) would be refused; it is there.
  if (qvp::ResolveExisting(path).value_or(path) != qvp::ResolveExisting(target).value_or(target)) {
    // CopyFileA does not create missing folders, so the images folder must exist first.
    qvp::MakeDirs(initialDir);
    (void)CopyFileA(path, target.c_str(), FALSE);  // a failed copy leaves the picture unloadable
  }
  return true;
}

void FreeStyleModel() {
  StyleModel& m = Styles();
  // All handles are released before the assignment below replaces them with empty values; the
  // imaging library is let go last, after its pictures.
  if (ImageLoaded(m.background)) freeimage(&m.background);
  if (ImageLoaded(m.logo)) freeimage(&m.logo);
  if (m.logoPalette) DeleteObject(m.logoPalette);
  m = StyleModel{};
  ReleaseImaging();
}

}  // namespace host
