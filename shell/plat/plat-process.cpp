// The program's path, run-time loading, the program's heap, the quit request and the warning box.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <cstdio>

#include "plat/plat.h"

namespace plat {

void SetProgramHeap() {
  // The C library gives every thread that first allocates a heap arena of its own, reserved and
  // set up by that thread. The runtime library's ten workers each allocate once when they start,
  // idle, with the controller, so each start of the player would set up ten arenas while the
  // controller builds its first picture. Two arenas serve the program: the main thread's and one
  // that the other threads share.
  mallopt(M_ARENA_MAX, 2);
  // A site's frame makes and frees pictures of about a megabyte (640 x 480 x 4 bytes, scaled and
  // shaped): by default such a block may be mapped anew and given back at each frame, so that every
  // frame faults its pages in again. Blocks below 4 MiB come from the heap, and the heap keeps up to
  // 16 MiB free at its top.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
}

namespace {

WarningSink warning_sink = nullptr;
QuitFunction quit_seam = nullptr;
GiveBackFunction give_back_seam = nullptr;

}  // namespace

void GiveBackFreeHeap() {
  if (give_back_seam != nullptr) {
    give_back_seam();
    return;
  }
  malloc_trim(0);
}

void SetGiveBackSeam(GiveBackFunction function) { give_back_seam = function; }

QString ProgramPath() {
  // readlink gives no terminator and no hint of truncation, so the buffer grows until the link fits.
  QByteArray buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), static_cast<size_t>(buffer.size()));
    if (length < 0) return QString();
    if (length < buffer.size()) return QFile::decodeName(buffer.left(static_cast<int>(length)));
    if (buffer.size() >= (1 << 20)) return QString();
    buffer.resize(buffer.size() * 2);
  }
}

void* LoadModule(const QString& absolute_path) {
  if (!QDir::isAbsolutePath(absolute_path)) return nullptr;
  return dlopen(QFile::encodeName(absolute_path).constData(), RTLD_NOW | RTLD_LOCAL);
}

void* Symbol(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

bool FreeModule(void* module) { return module != nullptr && dlclose(module) == 0; }

void SetQuitSeam(QuitFunction function) { quit_seam = function; }

void PostQuit(int code) {
  if (quit_seam != nullptr) {
    quit_seam(code);
    return;
  }
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  QMetaObject::invokeMethod(
      application, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void SetWarningSink(WarningSink sink) { warning_sink = sink; }

void SystemWarning(const QString& caption, const QString& text) {
  if (warning_sink != nullptr) warning_sink(caption, text);
  if (qgetenv("KESTRIN_SHELL_NONINTERACTIVE") == "1" ||
      qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    std::fputs((caption + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8().constData(),
               stderr);
    std::fflush(stderr);
    return;
  }
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

}  // namespace plat
