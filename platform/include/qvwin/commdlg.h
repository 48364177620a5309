// The common open and save file dialogs, headless: nobody sits at the screen, so a dialog is
// answered by a test script (qvtest::OnFileDialog in testapi.h) or, without one, cancelled
// and written to the log of unanswered boxes. The checks a real dialog makes on the chosen
// name (file or folder must exist, replace an existing file?) run as message boxes, and a
// refused name opens the dialog again, as the user would be asked again.
#pragma once

#include "qvwin/types.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs "title\0pattern\0", ended by an empty title
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; 0 uses the custom filter
  LPSTR lpstrFile;     // in: the initial name; out: the chosen path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the chosen name without its folder (may be null)
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: offset of the name in lpstrFile
  WORD nFileExtension;  // out: offset of the extension (after the dot), or of the end
  LPCSTR lpstrDefExt;   // appended (with a dot) to a name typed without extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
} OPENFILENAMEA, *LPOPENFILENAMEA;

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_SHOWHELP 0x00000010u
#define OFN_ENABLEHOOK 0x00000020u
#define OFN_ENABLETEMPLATE 0x00000040u
#define OFN_ENABLETEMPLATEHANDLE 0x00000080u
#define OFN_NOVALIDATE 0x00000100u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_EXTENSIONDIFFERENT 0x00000400u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_SHAREAWARE 0x00004000u
#define OFN_NOREADONLYRETURN 0x00008000u
#define OFN_NOTESTFILECREATE 0x00010000u
#define OFN_NONETWORKBUTTON 0x00020000u
#define OFN_NOLONGNAMES 0x00040000u
#define OFN_EXPLORER 0x00080000u
#define OFN_NODEREFERENCELINKS 0x00100000u
#define OFN_LONGNAMES 0x00200000u

// CommDlgExtendedError codes.
#define CDERR_DIALOGFAILURE 0xFFFFu
#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define FNERR_SUBCLASSFAILURE 0x3001u
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u

extern "C" {
// The open dialog: TRUE with the chosen path in lpstrFile (and nFileOffset, nFileExtension,
// lpstrFileTitle); FALSE when cancelled (CommDlgExtendedError 0) or on an error: a wrong
// structure size, no file buffer, an initial name with a character no file name may hold
// (* ? < > | " or a control byte), or a path longer than nMaxFile (its length + 1 in the first
// two bytes of lpstrFile).
QVPLAT_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The save dialog; as GetOpenFileNameA.
QVPLAT_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn);
// The error of the calling thread's last file dialog; 0 after success or a cancel.
QVPLAT_API DWORD WINAPI CommDlgExtendedError(void);
}

#define OPENFILENAME OPENFILENAMEA
#define LPOPENFILENAME LPOPENFILENAMEA
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
