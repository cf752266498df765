// Five sites open at once in the player on the X server of the run, for what the player costs
// while they stay open, with its access window left open, and after they close: each thread's runs
// on a CPU and the resident memory, read from /proc. The sites are five addresses of the test
// folder's test*local, opened through hand-overs of leaptokestrin: links by second starts and closed
// from their menus.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "x11/x11_driver.h"

namespace x11 {

inline constexpr int kRoundSites = 5;

// How many times a thread was put on a CPU so far (the third field of its schedstat).
struct cThreadRuns {
  qint64 tid = 0;
  QString name;
  qint64 runs = 0;
};
std::vector<cThreadRuns> ThreadRuns(qint64 pid);

// The wake-ups per second between two readings of ThreadRuns: the main thread, the runtime
// library's workers (the process's other threads that keep the program's name) and the named
// threads of Qt and the libraries under it.
struct cWakeUps {
  double main = 0;
  double workers = 0;
  double others = 0;
  // Each thread that woke, as "name (tid): rate", for a failure's message.
  QString each;
};
cWakeUps WakeUpsBetween(qint64 pid, const std::vector<cThreadRuns>& before,
                        const std::vector<cThreadRuns>& after, double seconds);

// The process's resident memory in KiB (VmRSS); -1 when it cannot be read.
qint64 ResidentKiB(qint64 pid);

class cSiteRounds {
 public:
  ~cSiteRounds();
  // Makes the player's folder with the five addresses, starts the player with a runtime folder of
  // its own and waits for the pastille.
  bool Start();
  // Opens the five sites one after the other; true once five site windows show. While it waits,
  // the largest resident memory seen is kept in peak_kib.
  bool OpenAll();
  // Waits until the pastille's picture stands still: once no site is looked up any more, its
  // animation runs on to its resting frame and stops.
  bool WaitPastilleStill();
  // Closes every site window from its menu; true once none shows.
  testing::AssertionResult CloseAll();
  // Hands the site's link to the player and gives the access window that shows it the keyboard
  // (its address field focused); true once it has it.
  bool ShowAccess(int site);
  // Asks the access window to close; true once it is gone.
  bool CloseAccess();
  // Moves the pointer to a corner of the screen, away from every window of the player.
  static bool ParkPointer();
  // Moves the pointer onto the top site window's slide background, away from its button.
  bool RestPointerOnTopSite() const;
  qint64 Pid() const { return player_.processId(); }
  std::vector<cWindow> SiteWindows() const;

  qint64 peak_kib = 0;

 private:
  bool HandOver(int site);
  void NotePeak();

  cPlayerFolder folder_;
  QTemporaryDir runtime_;
  QProcessEnvironment environment_;
  QProcess player_;
};

}  // namespace x11
