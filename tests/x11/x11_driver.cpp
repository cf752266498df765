#include "x11/x11_driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace x11 {

namespace {

const char* const kTools[] = {"xdotool", "import", "xcompmgr", "xsetroot", "xauth", "xdg-open",
                              "xdg-mime"};

QString ToolPath(const QString& program) { return QStandardPaths::findExecutable(program); }

// The path of a file in a folder of this run's own, made at first use and removed at exit: no run
// of another user, nor another run at the same time, can hold its name.
QString ScratchPath(const QString& name) {
  static const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("kp-x11-run-XXXXXX")));
  return folder.filePath(name);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool WritePicture(const QString& path, const QImage& picture) {
  QDir().mkpath(QFileInfo(path).path());
  return picture.save(path, "PNG");
}

QImage Filled(int width, int height, QRgb colour) {
  QImage picture(width, height, QImage::Format_ARGB32);
  picture.fill(colour);
  return picture;
}

QByteArray Document(const QByteArray& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n" + children +
         "</kestrin-ksdl>\n";
}

// A button shown as a picture that a drawn rectangle replaces while the pointer is over it.
QByteArray Button(const QByteArray& id, const QByteArray& target, QRect rect) {
  const QByteArray pos = QByteArray::number(rect.x()) + "," + QByteArray::number(rect.y());
  return "<button buttonid=\"" + id + "\" " + target + ">\n"
         "<layer layerid=\"l_" + id + "\" leapout=\"lead\" resref=\"mark\" pos=\"" + pos +
         "\" align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/>\n"
         "<layer layerid=\"s_" + id + "\" leapout=\"lead\" resref=\"sel\" pos=\"" + pos +
         "\" align=\"left-top\" combine=\"clip\" visible=\"selected\"/>\n"
         "</button>\n";
}

QByteArray SiteEntry(const QByteArray& address, const QByteArray& folder) {
  return "  <test-kestrin-site address=\"" + address + "\">\n"
         "    <kestrin-site-root-directory><ucsr-path network=\"FS\"><folder>./" + folder +
         "</folder></ucsr-path></kestrin-site-root-directory>\n"
         "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
         "    <home-slide-file>/home.ksdl</home-slide-file>\n"
         "  </test-kestrin-site>\n";
}

// A connection of the driver's own to the X server of the run, closed with the object.
struct cConnection {
  cConnection() : handle(xcb_connect(nullptr, nullptr)) {}
  ~cConnection() { xcb_disconnect(handle); }
  bool Usable() const { return xcb_connection_has_error(handle) == 0; }
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(handle)).data->root; }
  xcb_connection_t* handle;
};

// Frees an xcb reply.
struct cFreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using cReply = std::unique_ptr<Reply, cFreeReply>;

}  // namespace

QStringList MissingTools() {
  QStringList missing;
  for (const char* tool : kTools) {
    if (ToolPath(QString::fromLatin1(tool)).isEmpty()) missing.append(QString::fromLatin1(tool));
  }
  return missing;
}

cToolRun RunTool(const QString& program, const QStringList& arguments, int deadline_ms,
                 const QProcessEnvironment& environment) {
  cToolRun run;
  const QString path = program.contains(QLatin1Char('/')) ? program : ToolPath(program);
  if (path.isEmpty()) return run;
  QProcess process;
  if (!environment.isEmpty()) process.setProcessEnvironment(environment);
  process.start(path, arguments);
  if (!process.waitForStarted()) return run;
  if (!process.waitForFinished(deadline_ms)) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::NormalExit) {
    run.status = process.exitCode();
  }
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

bool Xdo(const QStringList& arguments) {
  return RunTool(QStringLiteral("xdotool"), arguments).status == 0;
}

bool WaitFor(const std::function<bool()>& probe, int deadline_ms) {
  QDeadlineTimer deadline(deadline_ms);
  for (;;) {
    if (probe()) return true;
    if (deadline.hasExpired()) return probe();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

QRect Geometry(const QString& id) {
  const cToolRun run = RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                           QStringLiteral("--shell"), id});
  if (run.status != 0) return QRect();
  int values[4] = {0, 0, 0, 0};
  const char* const keys[4] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
  int found = 0;
  for (const QByteArray& line : run.out.split('\n')) {
    for (int i = 0; i < 4; ++i) {
      if (line.startsWith(keys[i])) {
        values[i] = line.mid(static_cast<int>(qstrlen(keys[i]))).toInt();
        ++found;
      }
    }
  }
  return found == 4 ? QRect(values[0], values[1], values[2], values[3]) : QRect();
}

std::vector<QString> StackingOrder() {
  std::vector<QString> order;
  const cConnection connection;
  if (!connection.Usable()) return order;
  const cReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection.handle, xcb_query_tree(connection.handle, connection.Root()), nullptr));
  if (tree == nullptr) return order;
  // The server lists the children bottom first.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) order.push_back(QString::number(children[i]));
  return order;
}

bool Above(const QString& upper, const QString& lower) {
  const std::vector<QString> order = StackingOrder();
  const auto upper_at = std::find(order.begin(), order.end(), upper);
  const auto lower_at = std::find(order.begin(), order.end(), lower);
  return upper_at != order.end() && lower_at != order.end() && upper_at > lower_at;
}

namespace {

xcb_atom_t AtomOf(const cConnection& connection, const char* name) {
  const auto length = static_cast<uint16_t>(std::strlen(name));
  const cReply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(connection.handle, xcb_intern_atom(connection.handle, 1, length, name), nullptr));
  return atom != nullptr ? atom->atom : XCB_NONE;
}

QString AtomName(const cConnection& connection, xcb_atom_t atom) {
  const cReply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection.handle, xcb_get_atom_name(connection.handle, atom), nullptr));
  if (reply == nullptr) return QString();
  return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

}  // namespace

bool HasProperty(const QString& id, const char* name) {
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return false;
  const xcb_atom_t atom = AtomOf(connection, name);
  if (atom == XCB_NONE) return false;
  const cReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection.handle,
      xcb_get_property(connection.handle, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  // A missing property answers with no type.
  return property != nullptr && property->type != XCB_NONE;
}

QStringList PropertyValues(const QString& id, const char* name) {
  QStringList values;
  const cConnection connection;
  bool valid = false;
  const xcb_window_t window = id.toUInt(&valid);
  if (!connection.Usable() || !valid) return values;
  const xcb_atom_t property_atom = AtomOf(connection, name);
  if (property_atom == XCB_NONE) return values;
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection.handle, 0, window, property_atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
  const cReply<xcb_get_property_reply_t> property(xcb_get_property_reply(connection.handle, cookie, nullptr));
  if (property == nullptr || property->format != 32) return values;
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
  const int count = xcb_get_property_value_length(property.get()) / 4;
  for (int i = 0; i < count; ++i) {
    values.append(property->type == XCB_ATOM_ATOM ? AtomName(connection, data[i]) : QString::number(data[i]));
  }
  return values;
}

std::vector<QString> ClientStacking() {
  const cConnection connection;
  if (!connection.Usable()) return {};
  const QStringList listed =
      PropertyValues(QString::number(connection.Root()), "_NET_CLIENT_LIST_STACKING");
  if (listed.isEmpty()) return StackingOrder();
  return std::vector<QString>(listed.begin(), listed.end());
}

bool SelectionOwned(const char* name) {
  const cConnection connection;
  if (!connection.Usable()) return false;
  const xcb_atom_t selection = AtomOf(connection, name);
  if (selection == XCB_NONE) return false;
  const cReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.handle, xcb_get_selection_owner(connection.handle, selection), nullptr));
  return owner != nullptr && owner->owner != XCB_NONE;
}

qint64 CpuTicks(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  // The fields after the command's closing parenthesis: state is the first, utime the 12th.
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return fields[11].toLongLong() + fields[12].toLongLong();
}

std::vector<cWindow> VisibleWindowsOf(qint64 pid) {
  std::vector<cWindow> windows;
  const cToolRun run = RunTool(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--all"),
                                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(pid), QStringLiteral("--name"), QStringLiteral("")});
  for (const QByteArray& line : run.out.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    cWindow window;
    window.id = QString::fromLatin1(line.trimmed());
    const cToolRun name = RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window.id});
    window.name = QString::fromUtf8(name.out).trimmed();
    window.rect = Geometry(window.id);
    if (!window.rect.isEmpty()) windows.push_back(window);
  }
  return windows;
}

cWindow VisibleNamed(qint64 pid, const QString& name) {
  for (const cWindow& window : VisibleWindowsOf(pid)) {
    if (window.name == name) return window;
  }
  return cWindow();
}

cWindow WaitVisibleNamed(qint64 pid, const QString& name) {
  cWindow found;
  WaitFor([&] {
    found = VisibleNamed(pid, name);
    return !found.id.isEmpty();
  });
  return found;
}

QImage Screenshot(const QString& path) {
  const QString file = path.isEmpty() ? ScratchPath(QStringLiteral("shot.png")) : path;
  QDir().mkpath(QFileInfo(file).path());
  if (RunTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}).status != 0) {
    return QImage();
  }
  QImage picture(file);
  if (path.isEmpty()) QFile::remove(file);
  return picture.convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool cCompositor::Start() {
  const QString path = ToolPath(QStringLiteral("xcompmgr"));
  if (path.isEmpty()) return false;
  process_.start(path, {});
  // Compositing starts once it owns the selection; the pixel checks wait with their deadline
  // for what it shows, so nothing waits here.
  return process_.waitForStarted() && process_.state() == QProcess::Running;
}

void cCompositor::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();  // SIGTERM to its own process id
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool cPlayerFolder::Make(bool with_font_pack) {
  if (!folder_.isValid()) return false;
  const QString library_folder = QStringLiteral(KP_LIBRARY_FOLDER);
  const QString binaries = folder_.filePath(QStringLiteral("binaries"));
  if (!QDir().mkpath(binaries) || !QFile::copy(QStringLiteral(KP_PLAYER_PROGRAM), Player())) return false;
  // The runtime library and the source viewer's text-view module, as an installation holds them.
  for (const char* name : {"/libkprt.so", "/libkpscintilla.so"}) {
    if (!QFile::copy(library_folder + QLatin1String(name), binaries + QLatin1String(name))) return false;
  }
  if (with_font_pack &&
      !QFile::copy(library_folder + QStringLiteral("/ksdl-fonts.dat"), binaries + QStringLiteral("/ksdl-fonts.dat"))) {
    return false;
  }

  // test*local: a 640 x 480 background, opaque but for a clear band on its right, and one button.
  QImage back = Filled(kLocalWidth, kLocalHeight, kLocalBackground);
  {
    QPainter painter(&back);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(kClearFrom, 0, kLocalWidth - kClearFrom, kLocalHeight), Qt::transparent);
  }
  const QByteArray home = Document(
      "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
      "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
      "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
      "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
      "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
      "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
      "combine=\"add\"/>\n" +
      Button("site", "goto=\"kestrin-site\" address=\"test*other\"", kLocalButtonRect));
  const QByteArray other = Document(
      "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
      "<resimage resid=\"back\" size=\"320,240\" fileref=\"bg\"/>\n"
      "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
      "combine=\"add\"/>\n");
  const QByteArray configuration =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-player-configuration-for-testing>\n" +
      SiteEntry("test*local", "local") + SiteEntry("test*other", "other") +
      "</kestrin-player-configuration-for-testing>\n";
  return WriteFile(Path(QStringLiteral("configuration-for-testing.xml")), configuration) &&
         WriteFile(Path(QStringLiteral("local/home.ksdl")), home) &&
         WritePicture(Path(QStringLiteral("local/bg.png")), back) &&
         WritePicture(Path(QStringLiteral("local/hi.png")), Filled(160, 120, kLocalButton)) &&
         WriteFile(Path(QStringLiteral("other/home.ksdl")), other) &&
         WritePicture(Path(QStringLiteral("other/bg.png")), Filled(320, 240, kOtherBackground));
}

QProcessEnvironment PlayerEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
  environment.insert(QStringLiteral("KESTRIN_SHELL_NONINTERACTIVE"), QStringLiteral("1"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Qt's font database keeps fontconfig's pattern caches, and its desktop services their D-Bus
  // connection, until the process ends; those blocks are not the player's to free.
  const QString suppressions = ScratchPath(QStringLiteral("lsan.supp"));
  WriteFile(suppressions, "leak:libfontconfig.so\nleak:libdbus-1.so\n");
  QString options = environment.value(QStringLiteral("LSAN_OPTIONS"));
  if (!options.isEmpty()) options += QLatin1Char(':');
  // Quoted: the sanitizers' option parser ends a value at white space, and the path may hold some.
  environment.insert(QStringLiteral("LSAN_OPTIONS"),
                     options + QStringLiteral("suppressions=\"") + suppressions + QLatin1Char('"'));
  return environment;
}

}  // namespace x11
