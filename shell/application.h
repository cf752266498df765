// The shell's spine: the one application object, the single-instance rule with its hand-over, the
// command line, the shell's folder and the environment through which the runtime library finds its
// folders, the launch of the controller and the order of shutdown.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "controller.h"
#include "plat/plat.h"
#include "screens.h"

class QSocketNotifier;

namespace wnd {
class cCaretRest;
class cGuiStyle;
}

// The program's icon in its resources.
inline constexpr char kApplicationIconResource[] = ":/kestrinplayer/kestrinplayer.png";

// The program's icon, read and made once: every window is given the same icon, so that Qt's pixmap
// cache, where the X11 platform puts the pictures of each icon it sends to the X server, holds it
// once rather than once more for each window made. The reader is told the picture is a PNG and
// not to guess: guessing loads every image-format plugin (and their libraries) to ask each one.
QIcon ApplicationIcon();

namespace KP {

// Told of application-wide changes.
class cAppListener {
 public:
  virtual ~cAppListener() = default;
  virtual void OnSiteWindowClicked(void* argument) = 0;
  virtual void OnFavoritesMenuChanged(void* argument) = 0;
  virtual void OnRecentsMenuChanged(void* argument) = 0;
};

}  // namespace KP

// The kinds of broadcast.
inline constexpr int kBroadcastSiteWindowClicked = 1;
inline constexpr int kBroadcastRecentsMenuChanged = 2;
inline constexpr int kBroadcastFavoritesMenuChanged = 3;

// The placements the shell offers the library.
inline constexpr int32_t kPlacementModes[] = {KPRT_PLACEMENT_DEFAULT, KPRT_PLACEMENT_POINTER};

class cApplication {
 public:
  // Decides first or second instance by the lock and reads the command line; a second instance
  // hands the link over here (before any Qt application exists) and stays inert.
  cApplication(int argc, const char* const* argv);
  ~cApplication();
  cApplication(const cApplication&) = delete;
  cApplication& operator=(const cApplication&) = delete;

  // The process-wide instance; null when none lives.
  static cApplication* Instance();

  bool IsSecondInstance() const { return second_instance_; }
  // For the first instance, once the Qt application exists: folder and environment, the launch of
  // the controller, the hand-over socket and the end signals.
  void Start();
  // After the loop: the controller's shutdown, the socket closed.
  void Shutdown();

  const QString& Folder() const { return folder_; }
  const cScreenSettings& ScreenSettings() const { return screen_settings_; }
  cController& Controller() { return controller_; }
  // The fonts, colours and cursor metrics of the windows; made by Start, null before.
  wnd::cGuiStyle* GuiStyle() const { return gui_style_.get(); }
  plat::cHandOverServer& HandOverServer() { return hand_over_; }
  const int32_t* PlacementModes() const { return placement_modes_; }
  uint32_t PlacementModeCount() const { return placement_mode_count_; }
  static QString WindowClassName() { return QLatin1String(plat::kInstanceName); }

  void AddListener(KP::cAppListener* listener);
  void RemoveListener(KP::cAppListener* listener);
  void Broadcast(int kind, void* argument);

 private:
  plat::cInstanceLock lock_;
  bool second_instance_ = false;
  bool owner_ = false;
  QString runtime_folder_;
  QString folder_;
  cScreenSettings screen_settings_;
  bool screens_prepared_ = false;
  cController controller_;
  uint32_t placement_mode_count_ = 0;
  const int32_t* placement_modes_ = nullptr;
  std::vector<KP::cAppListener*> listeners_;
  plat::cHandOverServer hand_over_;
  QSocketNotifier* end_signal_ = nullptr;
  // Made once the Qt application exists (it reads the system's fonts and colours).
  std::unique_ptr<wnd::cGuiStyle> gui_style_;
  // Stops the edits' carets blinking while the user does nothing, from Start to Shutdown.
  std::unique_ptr<wnd::cCaretRest> caret_rest_;
};

// The version text of the about window.
QString VersionText();

// The folder of a program path: cut at the last '/', which goes; the whole path when there is none.
QString FolderOfProgram(const QString& program_path);

// Sets KESTRIN_OUTDIR to the folder and KESTRIN_RESDIR to the folder's "binaries" folder.
void SetLibraryEnvironment(const QString& folder);

// Reads the folder's scaling-factor file into the settings, builds the screen model on them and
// follows the desktop's screen changes.
void PrepareScreens(const QString& folder, cScreenSettings* settings);

// What the shell asks of Qt before the application exists: no high-DPI scaling of Qt's own unless
// asked for, and the X11 platform on a Wayland session unless a platform is named.
void PrepareQtEnvironment();

// The whole program: returns the exit code (0 on every path).
int RunShell(int argc, char** argv);
