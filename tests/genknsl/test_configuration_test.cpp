// The test configuration steps: reading "configuration-for-testing.xml" from the output folder,
// validating it whole, finding the requested site and taking its data. One table of files with
// their outcome, then the messages of each family word for word, then the data of a found site.
#include <string>
#include <vector>

#include "genknsl/genknsl_fixture.h"
#include "xmlerr/xmlerr.h"

namespace {

using genknsl_test::TaskTest;
namespace fs = std::filesystem;

// Feeds small generated configuration files to four step functions, numbered 301 to 304, and
// checks at which step and with which code each file ends. The builders put the XML together from
// parts with good defaults, so a case names only what it spoils. Each step returns an outcome
// whose next_step picks the next call, until a step fails or the number leaves that range. The
// steps share the fixture's task_, which holds the requested address going in and the error fields
// or the site's data coming out. For that reason the table-driven tests rebuild the task's parts
// before each file.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The parts go in as raw XML without escaping, so a case can also insert a wrong element or value.
// Attributes for ksdl-documents must bring their own leading space. Line breaks and indents are
// part of the contract, because the expected messages name lines and characters: changing them
// here moves those positions.
std::string site(const std::string& address, const std::string& path = "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>",
                 const std::string& documents = "<version>3.0</version><encoding>UTF-8</encoding>",
                 const std::string& home = "<home-slide-file>/home.ksdl</home-slide-file>",
                 const std::string& documents_attributes = "") {
  return "  <test-kestrin-site address=\"" + address + "\">\n"
         "    <kestrin-site-root-directory>" + path + "</kestrin-site-root-directory>\n"
         "    <ksdl-documents" + documents_attributes + ">" + documents + "</ksdl-documents>\n"
         "    " + home + "\n"
         "  </test-kestrin-site>\n";
}

std::string file(const std::string& sites) {
  return declaration + "<kestrin-player-configuration-for-testing>\n" + sites +
         "</kestrin-player-configuration-for-testing>\n";
}

// A valid file padded with a comment to exactly the size.
std::string padded(size_t size) {
  // The size must be at least the length of the plain file plus 7 for the comment's marks, since
  // the unsigned subtraction would wrap below that. The comment stands after the root element,
  // where XML allows one, so only the length changes.
  std::string f = file(site("test*demo"));
  const std::string open = "<!--", close = "-->";
  const size_t fill = size - f.size() - open.size() - close.size();
  return f + open + std::string(fill, 'x') + close;
}

// Names the field of the outcome in which a case's code is looked for. The last kind has no fixed
// code: the validation code must only lie above 343, where the XML errors begin.
enum kind { accepted, technical, label, validation, xml_error };

// The defaults suit accepted files, for which neither restore nor failing_step is read.
struct file_case {
  const char* name;
  std::string bytes;  // "\x01" for no file at all
  kind expected;
  int32_t code;      // technical code, label or validation code
  int32_t restore = 0;
  uint32_t failing_step = 0;
};

TEST_F(TaskTest, ConfigurationFilesGiveTheirOutcome) {
  // Seventeen different addresses, so that the number of sites is what fails, with 304, and not a
  // duplicate, which would give 340.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += site("test*s" + std::to_string(i));
  // Several rows stand in pairs around a border: 65536 bytes are accepted while 65537 fail in step
  // 301 with 954. Two sites spelled alike give 340, but test*demo and test*Demo may stand side by
  // side although they are equal once normalised. A file without a site passes validation and
  // fails only in step 303, and it is the one row here with restore set to 1.
  const std::vector<file_case> cases = {
      {"missing", "\x01", label, 952, 0, 301},
      {"empty", "", label, 953, 0, 301},
      {"exactly 65536 bytes", padded(65536), accepted, 0},
      {"65537 bytes", padded(65537), label, 954, 0, 301},
      {"5 MiB", padded(5 * 1024 * 1024), label, 954, 0, 301},
      {"invalid UTF-8", file(site("test*demo")) + "<!-- \xC3\x28 -->", label, 955, 0, 301},
      {"byte-order mark", "\xEF\xBB\xBF" + file(site("test*demo")), accepted, 0},
      {"XML syntax error", declaration + "<kestrin-player-configuration-for-testing>\n<a>\n", xml_error, 0, 0, 301},
      {"no site", file(""), label, 956, 1, 303},
      {"17 sites", file(seventeen), validation, 304, 0, 302},
      {"the same address twice", file(site("test*demo") + site("test*demo")), validation, 340, 0, 302},
      {"addresses equal once normalised", file(site("test*demo") + site("test*Demo")), accepted, 0},
      {"not the test network", file(site("kestrin*x")), validation, 341, 0, 302},
      {"site name with a leading hyphen", file(site("test*-abc")), validation, 342, 0, 302},
      {"no address at all", file(site("test*a b")), validation, 308, 0, 302},
      {"network LOCAL", file(site("test*demo", "<ucsr-path network=\"LOCAL\"><folder>./site</folder></ucsr-path>")), validation, 343, 0, 302},
      {"unknown network", file(site("test*demo", "<ucsr-path network=\"ZZ\"><folder>./site</folder></ucsr-path>")), validation, 321, 0, 302},
      {"a site on the loopback location", file(site("test*demo", "<ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>loopback</location><domain-name>localhost</domain-name><port>8080</port><directory>/</directory></ucsr-path>")), accepted, 0},
      {"home slide only a slash", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version>3.0</version><encoding>UTF-8</encoding>", "<home-slide-file>/</home-slide-file>")), validation, 313, 0, 302},
      {"home slide /a", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version>3.0</version><encoding>UTF-8</encoding>", "<home-slide-file>/a</home-slide-file>")), accepted, 0},
      {"home slide /a/", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version>3.0</version><encoding>UTF-8</encoding>", "<home-slide-file>/a/</home-slide-file>")), validation, 313, 0, 302},
      {"home slide /a//b", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version>3.0</version><encoding>UTF-8</encoding>", "<home-slide-file>/a//b</home-slide-file>")), validation, 313, 0, 302},
      {"home slide /A", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version>3.0</version><encoding>UTF-8</encoding>", "<home-slide-file>/A</home-slide-file>")), validation, 313, 0, 302},
      {"version with a space", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version> 3.0</version><encoding>UTF-8</encoding>")), validation, 313, 0, 302},
      {"attributes on version, encoding and home slide", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version a=\"1\">3.0</version><encoding b=\"2\">UTF-16</encoding>", "<home-slide-file c=\"3\">/home.ksdl</home-slide-file>")), accepted, 0},
      {"attribute on ksdl-documents", file(site("test*demo", "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>", "<version>3.0</version><encoding>UTF-8</encoding>", "<home-slide-file>/home.ksdl</home-slide-file>", " x=\"1\"")), technical, 10118, 0, 302},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh parts for each file keep the errors or site data of the case before out of this one.
    // The UI texts and the address are then put in again, before the first step runs.
    genknsl_task_destroy_parts(&task_);
    ASSERT_EQ(genknsl_task_create_parts(&task_), 1);
    task_.ui_texts = uit_;
    ASSERT_EQ(set_address("test*demo"), 1);
    // The row without a file writes nothing, so the file of the row before has to go or it would
    // be read again. Removing a file that is not there is no error for the filesystem library.
    fs::remove(output_ / "configuration-for-testing.xml");
    if (c.bytes != "\x01") write_configuration(c.bytes);
    genknsl_step_outcome out{};
    // The loop is written out here because the table also checks which step failed: on a failure
    // it breaks before step is changed, so the number of the failing step is kept.
    uint32_t step = 301;
    while (step >= 301 && step <= 304) {
      out = step == 301   ? genknsl_testka_read(&task_)
            : step == 302 ? genknsl_testka_validate(&task_)
            : step == 303 ? genknsl_testka_find_site(&task_)
                          : genknsl_testka_take_data(&task_);
      ASSERT_EQ(out.unrecordable, 0);
      if (out.failed != 0) break;
      step = out.next_step;
    }
    if (c.expected == accepted) {
      EXPECT_EQ(out.failed, 0) << message();
      // Success leads on to step 601, which lies outside 301 to 304 and so ends the loop; a
      // failure names state 9 instead.
      EXPECT_EQ(out.next_state, 6u);
      EXPECT_EQ(out.next_step, 601u);
      continue;
    }
    ASSERT_EQ(out.failed, 1);
    EXPECT_EQ(out.next_state, 9u);
    EXPECT_EQ(step, c.failing_step);
    EXPECT_EQ(task_.error_restore, c.restore);
    // Only technical errors carry a title; labels, validation errors and XML errors leave it at 0.
    EXPECT_EQ(task_.error_title, c.expected == technical ? 1 : 0);
    if (c.expected == technical) { EXPECT_EQ(out.technical_code, c.code); }
    if (c.expected == label) { EXPECT_EQ(out.label, c.code); }
    if (c.expected == validation) { EXPECT_EQ(out.validation_code, c.code) << message(); }
    if (c.expected == xml_error) { EXPECT_GT(out.validation_code, 343) << message(); }
  }
}

// Runs the four steps until one fails or the state is left; the last outcome.
genknsl_step_outcome run_steps(genknsl_task* task) {
  genknsl_step_outcome out{};
  uint32_t step = 301;
  while (step >= 301 && step <= 304) {
    out = step == 301   ? genknsl_testka_read(task)
          : step == 302 ? genknsl_testka_validate(task)
          : step == 303 ? genknsl_testka_find_site(task)
                        : genknsl_testka_take_data(task);
    // The failure is looked at before next_step, so a failed outcome comes back as it stands,
    // whatever its next_step holds.
    if (out.failed != 0) break;
    step = out.next_step;
  }
  return out;
}

// Added to some validation messages only: here the duplicate address and the wrong field of a ucsr
// path have it, while the missing child element does not.
const std::string closing =
    " For further information, see the guidelines in the detailed comments provided in the "
    "configuration-for-testing.xml file.";
// Differs from the text above by naming the latest version of the file; the obsolete network value
// is the row that ends with it.
const std::string closing_latest =
    " For further information, see the guidelines in the detailed comments provided in the latest "
    "version of the configuration-for-testing.xml file.";
const std::string fs_path = "<ucsr-path network=\"FS\"><folder>./site</folder></ucsr-path>";

TEST_F(TaskTest, MessagesAreTheLabelTextsFilledIn) {
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += site("test*s" + std::to_string(i));
  std::string extra_attribute = site("test*demo");
  // The first quote followed by a closing bracket ends the site's opening tag, so the new
  // attribute lands right after the address and the network attribute further on is left alone.
  extra_attribute.replace(extra_attribute.find("\">"), 2, "\" foo=\"1\">");
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"label for the user", "", "Error: Configuration file is empty."},
      {"site not found", file(site("test*other")),
       "Error: The site name of the Kestrin address entered test*demo was not found in "
       "configuration-for-testing.xml."},
      {"too many children", file(seventeen),
       "Line 2, character 1: Too many <test-kestrin-site> child elements in the "
       "<kestrin-player-configuration-for-testing> element."},
      {"attribute not allowed", file(extra_attribute),
       "Line 3, character 3: The \"foo\" attribute is not allowed in the <test-kestrin-site> "
       "element."},
      {"not compliant", file(site("test*a b")),
       "Line 3, character 3: The value 'test*a b' of the \"address\" attribute of the "
       "<test-kestrin-site> element is not IKAP compliant."},
      {"duplicate", file(site("test*demo") + site("test*demo")),
       "Line 8, character 3: The test Kestrin address is duplicated in "
       "configuration-for-testing.xml." + closing},
      {"obsolete network", file(site("test*demo", "<ucsr-path network=\"LOCAL\"><folder>./site</folder></ucsr-path>")),
       "Line 4, character 34: The value 'LOCAL' of the \"network\" attribute is obsolete and must be "
       "replaced by 'FS'." + closing_latest},
      {"child missing", file(site("test*demo", fs_path, "<version>3.0</version>")),
       "Line 5, character 5: One or more <encoding> child elements are missing in the "
       "<ksdl-documents> element."},
      {"field of a ucsr path", file(site("test*demo", "<ucsr-path network=\"IP_DNS_TCP_HTTP\"><location>public</location><domain-name>demo.example.org</domain-name><port>99999</port><directory>/</directory></ucsr-path>")),
       "Line 4, character 34: The value represented by the text characters is too high in child "
       "element 3 of the <ucsr-path> element." + closing},
      {"technical", file(site("test*demo", fs_path, "<version>3.0</version><encoding>UTF-8</encoding>",
                              "<home-slide-file>/home.ksdl</home-slide-file>", " x=\"1\"")),
       "Error: A technical error occurred. Please report the following error code to "
       "kestrin-support@example.org: 'GENKNSL-10118'"},
      {"bad version", file(site("test*demo", fs_path, "<version> 3.0</version><encoding>UTF-8</encoding>")),
       "Line 5, character 21: The item in the text of the <version> element is invalid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    genknsl_task_destroy_parts(&task_);
    ASSERT_EQ(genknsl_task_create_parts(&task_), 1);
    task_.ui_texts = uit_;
    ASSERT_EQ(set_address("test*demo"), 1);
    write_configuration(c.bytes);
    const genknsl_step_outcome out = run_steps(&task_);
    ASSERT_EQ(out.failed, 1);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(task_.error_title, out.technical_code != 0 ? 1 : 0);
  }
}

TEST_F(TaskTest, XmlSyntaxErrorGivesTheXmlMessageWithItsPosition) {
  ASSERT_EQ(set_address("test*demo"), 1);
  // The third line has two blanks and then a tag whose attribute has no value. The bracket that
  // comes where an equals sign is due is character 7, which gives the position 3, 7 used below.
  write_configuration(declaration + "<kestrin-player-configuration-for-testing>\n  <a b>\n");
  const genknsl_step_outcome out = genknsl_testka_read(&task_);
  ASSERT_EQ(out.failed, 1);
  ASSERT_GT(out.validation_code, 343);
  // The same message as the XML error's own, at its line and column.
  const xmlerr err = xmlerr_object_create();
  const ustring expected = ustring_object_create();
  // Taking 343 off the validation code gives the XML error's own number, so 344 would stand for
  // error 1.
  ASSERT_EQ(xmlerr_raise_error(err, static_cast<uint32_t>(out.validation_code - 343), 3, 7), 1);
  ASSERT_EQ(kpuit_get_xmlerr_message_value(uit_, err, expected), 1);
  EXPECT_EQ(message(), genknsl_test::utf8(expected));
  // Two messages built the same way would also be equal if neither named a place, so the line
  // number is looked for as well.
  EXPECT_NE(message().find('3'), std::string::npos);
  ustring_object_destroy(expected);
  xmlerr_object_destroy(err);
}

TEST_F(TaskTest, FoundSiteGivesItsData) {
  ASSERT_EQ(set_address("TEST*Local"), 1);
  // The site wanted stands between one that does not match and one that matches too. Only the
  // middle one has UTF-16 and a home slide under /slides, so the values checked below show which
  // site was taken.
  write_configuration(file(site("test*other") +
                           site("test*local", fs_path,
                                "<version>3.0</version><encoding>UTF-16</encoding>",
                                "<home-slide-file>/slides/home.ksdl</home-slide-file>") +
                           site("test*Local")));
  const genknsl_step_outcome out = run_steps(&task_);
  ASSERT_EQ(out.failed, 0) << message();
  EXPECT_EQ(out.next_state, 6u);
  EXPECT_EQ(genknsl_test::utf8(task_.preferred_form), "test*local");
  EXPECT_EQ(task_.root_directory_count, 1u);
  // The normalised path is written out in full here, with its single quotes, tabs and line breaks,
  // so a change of that form shows up in this test.
  EXPECT_EQ(genknsl_test::utf8(task_.root_directories[0]),
            "<ucsr-path network='FS'>\n\t<folder>./site</folder>\n</ucsr-path>\n");
  EXPECT_EQ(task_.ksdl_version, 301);
  EXPECT_EQ(task_.ksdl_encoding, 402);
  EXPECT_EQ(genknsl_test::utf8(task_.home_slide_file), "/slides/home.ksdl");
}

TEST_F(TaskTest, RequestedAddressMatchesTheFirstSiteOnceNormalised) {
  ASSERT_EQ(set_address("test*demo"), 1);
  // The request is spelled exactly like the second site, yet the first one wins: the comparison
  // uses normalised addresses and goes by file order. The encodings tell the two apart, as 401
  // belongs to the first and the second would give 402.
  write_configuration(file(site("test*Demo", fs_path, "<version>3.0</version><encoding>UTF-8</encoding>") +
                           site("test*demo", fs_path, "<version>3.0</version><encoding>UTF-16</encoding>")));
  const genknsl_step_outcome out = run_steps(&task_);
  ASSERT_EQ(out.failed, 0) << message();
  EXPECT_EQ(genknsl_test::utf8(task_.preferred_form), "test*Demo");
  EXPECT_EQ(task_.ksdl_encoding, 401);
}

}  // namespace
