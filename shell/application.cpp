/*
 * Carries the program from its environment set-up to its exit code. RunShell makes the application
 * object before Qt's, so a second instance passes its link on and leaves without opening a
 * display. For the first instance, Start prepares folder, screens and style, connects signals,
 * screen changes and the hand-over socket, and launches the controller last, because the first
 * cycle already relies on them. A signal, a failed launch or a fatal error ends the event loop by
 * a posted quit, and Shutdown then takes things down while Qt still lives.
 */
#include "application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>

#include "cmdline.h"
#include "logwriter.h"
#include "ui/pastille.h"
#include "utils.h"
#include "wnd/wnd-caret.h"
#include "wnd/wnd-controls.h"

namespace {

cApplication* application_instance = nullptr;

// The self-pipe through which SIGTERM and SIGINT reach the event loop.
int end_signal_pipe[2] = {-1, -1};

// Runs in signal context, where little more than write is allowed. errno is put back because the
// interrupted code may be about to read it. When the pipe is full the write fails at once, which
// loses nothing: the bytes already there wake the loop.
void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(end_signal_pipe[1], &byte, 1);
  errno = saved;
}

bool InstallEndSignals() {
  // The pipe is made once and stays open, so a later installation reuses it. Non-blocking ends
  // matter twice: the handler can't hang on a full pipe, and the draining read in Start stops at
  // an empty one.
  if (end_signal_pipe[0] < 0 && pipe2(end_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// Once the notifier is gone nobody reads the pipe, so the default action must return or a signal
// would have no effect.
void RestoreEndSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace

QIcon ApplicationIcon() {
  // The lambda runs at the first call only, which must come after the Qt application exists
  // because it makes a pixmap. A resource that can't be opened yields a null icon, and that result
  // is kept too.
  static const QIcon icon = [] {
    QFile file(QString::fromLatin1(kApplicationIconResource));
    if (!file.open(QIODevice::ReadOnly)) return QIcon();
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
  }();
  return icon;
}

QString VersionText() {
  // Gives "Version: alpha 1.5.8 - linux64".
  return QStringLiteral("Version: ") + QStringLiteral("alpha ") + FormatWString("%d.%d.%d - linux64", 1, 5, 8);
}

// "/opt/kestrin/player" gives "/opt/kestrin", but "/player" gives an empty folder, for which Start
// leaves the current directory alone.
QString FolderOfProgram(const QString& program_path) {
  const int separator = LastSeparator(program_path);
  return separator >= 0 ? program_path.left(separator) : program_path;
}

// Must run before the controller's launch loads the library, which looks for its folders in these
// variables.
void SetLibraryEnvironment(const QString& folder) {
  qputenv("KESTRIN_OUTDIR", QFile::encodeName(folder));
  qputenv("KESTRIN_RESDIR", QFile::encodeName(folder + QStringLiteral("/binaries")));
}

void PrepareScreens(const QString& folder, cScreenSettings* settings) {
  settings->ReadScalingFile(folder + QLatin1String(kScalingFileName));
  cScreenModel& model = cScreenModel::Instance();
  model.UseSettings(settings);
  model.Clear();
  model.Rebuild();  // the scales follow the settings just read
  model.Watch();
}

// Has to precede the QApplication, which reads these variables while it is constructed. An empty
// WAYLAND_DISPLAY counts as no Wayland session.
void PrepareQtEnvironment() {
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

cApplication::cApplication(int argc, const char* const* argv) {
  // With owner_ left false, Start, Shutdown and the destructor return at once and leave the living
  // instance alone.
  if (application_instance != nullptr) return;  // a second object stays inert
  runtime_folder_ = plat::RuntimeFolder();
  // Any result other than kSecond lets the program run as the first instance, even without the
  // lock; Start therefore asks IsHeld before it listens.
  second_instance_ = lock_.Acquire(runtime_folder_) == plat::eInstance::kSecond;
  application_instance = this;
  owner_ = true;

  QString link;
  if (ReadLinkArgument(argc, argv, &link)) {
    if (second_instance_) {
      plat::SendHandOver(runtime_folder_, link);  // refused or not, the link goes no further
    } else {
      // The controller isn't ready yet, so this only stores the link; its OnReady raises the event
      // that reports it.
      controller_.SetPendingAddress(link);
    }
  }
}

cApplication::~cApplication() {
  if (!owner_) return;
  Shutdown();
  // Nothing creates a log writer; one made for development is stopped and deleted here.
  if (cLogWriter* writer = ApplicationLogWriter(); writer != nullptr) {
    SetApplicationLogWriter(nullptr);
    writer->Stop();
    delete writer;
  }
  // The model was given a pointer to screen_settings_, a member of this object, so it is withdrawn
  // before the member dies.
  if (screens_prepared_) cScreenModel::Instance().UseSettings(nullptr);
  placement_modes_ = nullptr;
  placement_mode_count_ = 0;
  // Released only after the shutdown, so that a new start can't become the first instance while
  // this one still holds the library.
  lock_.Release();
  application_instance = nullptr;
  listeners_.clear();
}

cApplication* cApplication::Instance() { return application_instance; }

void cApplication::Start() {
  if (!owner_ || second_instance_) return;
  folder_ = FolderOfProgram(plat::ProgramPath());
  if (!folder_.isEmpty()) QDir::setCurrent(folder_);
  SetLibraryEnvironment(folder_);
  PrepareScreens(folder_, &screen_settings_);
  screens_prepared_ = true;
  placement_modes_ = kPlacementModes;
  placement_mode_count_ = static_cast<uint32_t>(std::size(kPlacementModes));
  if (gui_style_ == nullptr) gui_style_ = std::make_unique<wnd::cGuiStyle>();
  if (caret_rest_ == nullptr) caret_rest_ = std::make_unique<wnd::cCaretRest>();
  QApplication::setWindowIcon(ApplicationIcon());

  if (InstallEndSignals()) {
    end_signal_ = new QSocketNotifier(end_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(end_signal_, &QSocketNotifier::activated, [] {
      char bytes[16];
      // Emptied completely, or the notifier would fire again for the leftover bytes. Several
      // signals thus end in one quit.
      while (read(end_signal_pipe[0], bytes, sizeof(bytes)) > 0) {
      }
      plat::PostQuit(0);
    });
  }

  // A change of the screens reaches the library as an event of the pump.
  cScreenModel::Instance().SetRaise([this](int32_t event_id) { return controller_.Raise(event_id); });
  // A second instance's address goes to the pastille; without one it is refused. The socket listens
  // before the first cycle shows the pastille, so that a second start that sees the pastille finds
  // the socket: its link waits there until the event loop serves it.
  hand_over_.SetReceiver([this](const QString& text) { return KP::HandOverToPastille(&controller_, text); });
  if (lock_.IsHeld()) hand_over_.Listen(runtime_folder_, lock_);
  // The result can be dropped: a launch that fails has already shown its warning and posted the
  // quit that ends the loop.
  controller_.Launch(folder_ + QStringLiteral("/binaries"));
}

// The socket closes first, so no new link arrives while the controller winds down. The controller
// may still run cycles that touch windows, so the style and the caret object outlive it. The raise
// function captures this object and is taken back before it goes.
void cApplication::Shutdown() {
  if (!owner_) return;
  hand_over_.Close();
  controller_.Shutdown();
  if (screens_prepared_) cScreenModel::Instance().SetRaise(nullptr);
  caret_rest_.reset();
  gui_style_.reset();
  if (end_signal_ != nullptr) {
    delete end_signal_;
    end_signal_ = nullptr;
    RestoreEndSignals();
  }
}

// Listeners are borrowed, not owned. One added twice is told twice and needs two removals.
void cApplication::AddListener(KP::cAppListener* listener) { listeners_.push_back(listener); }

void cApplication::RemoveListener(KP::cAppListener* listener) {
  const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
  if (found != listeners_.end()) listeners_.erase(found);
}

// A listener removed during the round is still called from the copy, so it must stay alive until
// the broadcast returns. Unknown kinds reach nobody.
void cApplication::Broadcast(int kind, void* argument) {
  // A listener may add or remove listeners while it is told: those present at the start are told.
  const std::vector<KP::cAppListener*> present = listeners_;
  for (KP::cAppListener* listener : present) {
    switch (kind) {
      case kBroadcastSiteWindowClicked:
        listener->OnSiteWindowClicked(argument);
        break;
      case kBroadcastRecentsMenuChanged:
        listener->OnRecentsMenuChanged(argument);
        break;
      case kBroadcastFavoritesMenuChanged:
        listener->OnFavoritesMenuChanged(argument);
        break;
      default:
        break;
    }
  }
}

int RunShell(int argc, char** argv) {
  PrepareQtEnvironment();
  cApplication application(argc, argv);
  if (application.IsSecondInstance()) return 0;
  QApplication qt(argc, argv);
  plat::EndAtServerLoss();
  application.Start();
  const int code = QApplication::exec();
  // Called here because qt, declared later, is destroyed before application: the destructor's own
  // call of Shutdown comes when Qt is already gone.
  application.Shutdown();
  return code;
}
