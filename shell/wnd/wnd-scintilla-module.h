// The interface of the text view's module (libkpscintilla.so, in the program's "binaries" folder):
// QScintilla and the print support it pulls in load with the module, when the first text view is
// made, and not with the player. The module's names, looked up once it is loaded.
#pragma once

#include <cstdint>

class QWidget;

// Told of a Scintilla notification (kScnZoom, kScnUpdateUi) with the context it was connected with.
using KpScintillaNotify = void (*)(void* context, int32_t code);

// A new editor without parent, framed like a sunken client edge.
using KpScintillaCreate = QWidget* (*)();
// Connects the editor's zoom and update notifications to the function.
using KpScintillaConnect = void (*)(QWidget* editor, KpScintillaNotify notify, void* context);
// Sends a Scintilla message to the editor.
using KpScintillaSend = intptr_t (*)(QWidget* editor, unsigned int message, uintptr_t wparam, intptr_t lparam);

inline constexpr char kScintillaModuleFileName[] = "libkpscintilla.so";
inline constexpr char kScintillaCreateName[] = "kp_scintilla_create";
inline constexpr char kScintillaConnectName[] = "kp_scintilla_connect";
inline constexpr char kScintillaSendName[] = "kp_scintilla_send";
