// The two local-folder sites of the road a user takes through the loaded library, shared by the
// host's tests and the shell's: an output folder whose test configuration maps the addresses
// test*local and test*other to sites written under it. The home slide of test*local has one button
// of each kind the road needs: to a slide of the same site, a way out (https), to the site
// test*other, and one that submits an entry field to a dynamic file (which a local folder cannot
// serve, so it answers with an error slide).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/site_files.h"

namespace kprt_host {

// The documents and pictures of the two sites.
struct road_sites {
  static std::string local_home() {
    return site_files::document(
        "<setdata dataid=\"s\"><data key=\"visit\">1</data></setdata>\n"
        "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
        "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
        "<file fileid=\"two\" nature=\"static\" name=\"/two.ksdl\"/>\n"
        "<file fileid=\"order\" nature=\"dynamic\" name=\"/order.ksdl\" dataref=\"s\"/>\n"
        "<resimage resid=\"back\" size=\"640,480\" fileref=\"bg\"/>\n"
        "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
        "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
        "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
        "combine=\"add\"/>\n"
        "<entry entryid=\"name\" key=\"customer-name\" input=\"text\" max=\"40\" preset=\"Your name\"/>\n" +
        button("slide", "goto=\"slide\" fileref=\"two\"", 40, 40) +
        button("out", "goto=\"way-out\" uri=\"https://www.example.org/kestrin\"", 400, 40) +
        button("site", "goto=\"kestrin-site\" address=\"test*other\"", 40, 300) +
        button("send", "goto=\"slide\" fileref=\"order\" entryref=\"name\"", 400, 300));
  }
  // A second slide of test*local: a picture and a button back home.
  static std::string local_two() {
    return site_files::document(
        "<file fileid=\"hi\" nature=\"static\" name=\"/hi.png\"/>\n"
        "<file fileid=\"home\" nature=\"static\" name=\"/home.ksdl\"/>\n"
        "<resimage resid=\"back\" size=\"640,480\" fileref=\"hi\"/>\n"
        "<resimage resid=\"mark\" size=\"160,120\" fileref=\"hi\"/>\n"
        "<resdraw resid=\"sel\" size=\"160,120\" figure=\"rect\" stroke=\"off\"/>\n"
        "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
        "combine=\"add\"/>\n" +
        button("home", "goto=\"slide\" fileref=\"home\"", 40, 40));
  }
  static std::string other_home() {
    return site_files::document(
        "<file fileid=\"bg\" nature=\"static\" name=\"/bg.png\"/>\n"
        "<resimage resid=\"back\" size=\"320,240\" fileref=\"bg\"/>\n"
        "<layer layerid=\"l_back\" leapout=\"all\" resref=\"back\" pos=\"0,0\" align=\"left-top\" "
        "combine=\"add\"/>\n");
  }
  // A button shown as a picture that a drawn rectangle replaces while it is selected.
  static std::string button(const std::string& id, const std::string& target, int x, int y) {
    const std::string pos = std::to_string(x) + "," + std::to_string(y);
    return "<button buttonid=\"" + id + "\" " + target + ">\n"
           "<layer layerid=\"l_" + id + "\" leapout=\"lead\" resref=\"mark\" pos=\"" + pos +
           "\" align=\"left-top\" combine=\"clip\" visible=\"not-selected\"/>\n"
           "<layer layerid=\"s_" + id + "\" leapout=\"lead\" resref=\"sel\" pos=\"" + pos +
           "\" align=\"left-top\" combine=\"clip\" visible=\"selected\"/>\n"
           "</button>\n";
  }
  static std::string site_entry(const std::string& address, const std::string& folder) {
    return "  <test-kestrin-site address=\"" + address + "\">\n"
           "    <kestrin-site-root-directory><ucsr-path network=\"FS\"><folder>./" + folder +
           "</folder></ucsr-path></kestrin-site-root-directory>\n"
           "    <ksdl-documents><version>3.0</version><encoding>UTF-8</encoding></ksdl-documents>\n"
           "    <home-slide-file>/home.ksdl</home-slide-file>\n"
           "  </test-kestrin-site>\n";
  }
  // Every file of both sites and the configuration, by its name under the output folder.
  static std::vector<std::pair<std::string, std::string>> files() {
    return {{"configuration-for-testing.xml", configuration()},
            {"local/home.ksdl", local_home()},
            {"local/two.ksdl", local_two()},
            {"local/bg.png", site_files::png(640, 480, 10, 20, 90)},
            {"local/hi.png", site_files::png(160, 120, 250, 240, 20)},
            {"other/home.ksdl", other_home()},
            {"other/bg.png", site_files::png(320, 240, 90, 20, 10)}};
  }
  static std::string configuration() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kestrin-player-configuration-for-testing>\n" +
           site_entry("test*local", "local") + site_entry("test*other", "other") +
           "</kestrin-player-configuration-for-testing>\n";
  }
};

}  // namespace kprt_host
