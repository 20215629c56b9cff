// The strip command against a fake host and scripted prompts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/StripCommand.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TestFiles.h"

namespace vornek {
namespace {

using testfiles::ToCrLf;

// Fixtures live in the flatten folder under VORNEK_FIXTURES and are read as stored, with LF line
// breaks, which is why expected texts below go through ToCrLf before being compared with what the
// command writes or captures.
std::string ReadFixture(const std::string& name) {
    return testfiles::ReadFile(std::string(VORNEK_FIXTURES) + "/flatten/" + name);
}

// The host's side: one current message, the calls made, and the blocks handed out.
struct FakeHost {
    // Handed back unchanged by FakeGetCurrentMail; one test sets it to nullptr to see the command
    // cope with a host that names no message.
    const char* currentMail = "mail-1";
    // Returned for whatever mail ID is asked; the default carries kStatusHasAttachments so the
    // command goes on to confirm, and a test clears that bit to stop it before any prompt.
    std::uint32_t status = kStatusHasAttachments;
    // Copied out by the header getter whatever header is named, and kept apart from the source so
    // a test can make the host's value and the message's own field disagree.
    std::string contentType;
    // When set and the value is at least the buffer's size, the getter fills every byte of the
    // buffer, leaves no terminator and returns the full size.
    bool fillHeaderBufferWithoutNul = false;
    bool sourceIsNull = false;
    // Sources by mail ID; FakeGetSource reads through operator[], so an ID never set yields an
    // empty source rather than an error.
    std::map<std::string, std::string> sources;
    // One log for host calls and, through the prompts' onEvent hook, for prompts too, so tests can
    // check where Confirm falls among the host calls.
    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::string>> written;  // mail ID, source
    // Each source block handed out is recorded here and removed when freed; TearDown requires it
    // empty, so every block must go back through BKA_Free.
    std::set<void*> outstanding;                               // blocks not yet freed
    // Counts frees of pointers not in outstanding, which covers a second free of the same block
    // and a free of null.
    int badFrees = 0;
};

// The fake functions are plain function pointers with no context argument, so they reach the
// fixture's FakeHost through this global; SetUp points it at the current test's fake and TearDown
// clears it.
FakeHost* host = nullptr;

const char* BKAPI FakeGetCurrentMail() {
    host->events.push_back("GetCurrentMail");
    return host->currentMail;
}

std::uint32_t BKAPI FakeGetStatus(const char* mailId) {
    host->events.push_back(std::string("GetStatus ") + mailId);
    return host->status;
}

// Logs the header name and the buffer size, so the expected call order also pins the buffer at
// 1024 bytes. Outside the no-NUL case it copies at most size minus one bytes and terminates them:
// a 2000-byte value in a 1024-byte buffer comes back as 1023 bytes and a NUL, with 1023 returned.
int BKAPI FakeGetSpecifiedHeader(const char* name, char* buffer, int size) {
    host->events.push_back(std::string("GetSpecifiedHeader ") + name + " " + std::to_string(size));
    // A host that fills its buffer to the brim cuts a long value without a NUL.
    if (host->fillHeaderBufferWithoutNul &&
        host->contentType.size() >= static_cast<std::size_t>(size)) {
        std::memcpy(buffer, host->contentType.data(), static_cast<std::size_t>(size));
        return size;
    }
    std::strncpy(buffer, host->contentType.c_str(), static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return static_cast<int>(std::strlen(buffer));
}

// Each call returns a fresh malloc'd copy including its NUL, or nullptr when sourceIsNull is set;
// the block goes into outstanding so FakeFree can tell it from any other pointer.
char* BKAPI FakeGetSource(const char* mailId) {
    host->events.push_back(std::string("GetSource ") + mailId);
    if (host->sourceIsNull) return nullptr;
    const std::string& source = host->sources[mailId];
    char* block = static_cast<char*>(std::malloc(source.size() + 1));
    std::memcpy(block, source.c_str(), source.size() + 1);
    host->outstanding.insert(block);
    return block;
}

// Records the written text under its mail ID without touching sources, and reports 1 every time.
int BKAPI FakeSetSource(const char* mailId, const char* source) {
    host->events.push_back(std::string("SetSource ") + mailId);
    host->written.emplace_back(mailId, source);
    return 1;
}

// Only blocks still in outstanding reach std::free; anything else is counted and left alone, so a
// double free shows as a failing count in TearDown instead of freeing memory twice.
void BKAPI FakeFree(void* block) {
    host->events.push_back("Free");
    if (host->outstanding.erase(block) == 0) {
        ++host->badFrees;  // not a block the host handed out, or freed twice
        return;
    }
    std::free(block);
}

// Each test gets a fresh FakeHost, API table, backup and scripted prompts.
class strip_command_test : public testing::Test {
  protected:
    // Points host at this test's fake before any fake function can run, wires every API entry to
    // its fake and sends prompt events into the same log; the default message is the worked
    // example, whose reported Content-Type has a tab before its boundary parameter.
    void SetUp() override {
        host = &fake;
        prompts.onEvent = [](const std::string& event) { host->events.push_back(event); };
        api.BKA_GetCurrentMail = FakeGetCurrentMail;
        api.BKA_GetStatus = FakeGetStatus;
        api.BKA_GetSpecifiedHeader = FakeGetSpecifiedHeader;
        api.BKA_GetSource = FakeGetSource;
        api.BKA_SetSource = FakeSetSource;
        api.BKA_Free = FakeFree;
        UseMessage("mail-1", "worked_example.eml",
                   "multipart/alternative;\tboundary=\"----=_Part_01\"");
    }
    // Runs after every test, so each path through the command, early returns included, must free
    // each source it fetched exactly once.
    void TearDown() override {
        EXPECT_TRUE(fake.outstanding.empty()) << "a source block was not handed back";
        EXPECT_EQ(fake.badFrees, 0);
        host = nullptr;
    }

    void UseMessage(const char* mailId, const std::string& fixture,
                    const std::string& contentType) {
        fake.currentMail = mailId;
        fake.sources[mailId] = ReadFixture(fixture);
        fake.contentType = contentType;
    }

    // Queues the one answer the confirmation will receive and runs the command; a test where
    // nothing is asked calls RunStripCommand directly instead.
    void Run(int answer) {
        prompts.answers.push_back(answer);
        RunStripCommand(api, backup, prompts);
    }

    // A backup as an earlier rewrite left it.
    void SeedBackup() {
        LineList earlier;
        earlier.SetText("Subject: earlier original\r\n\r\nbody\r\n");
        CaptureBackup(backup, earlier, "mail-0");
    }

    // Fails if anything replaced or cleared the capture SeedBackup made.
    void ExpectSeededBackup() {
        EXPECT_EQ(backup.Stored, 1);
        EXPECT_EQ(backup.MailID, "mail-0");
        EXPECT_EQ(backup.Source.GetText(), "Subject: earlier original\r\n\r\nbody\r\n");
    }

    FakeHost fake;
    TBeckyAPI api;
    TBuckup backup;
    testprompts::ScriptedPrompts prompts;
};

// The order shows the status and Content-Type read before the user is asked, the source fetched
// only after Confirm, and its block freed before the rewrite is written back; the backup holds the
// original in CR LF.
TEST_F(strip_command_test, rewrites_the_worked_example_and_keeps_the_original) {
    Run(kModalResultOk);

    ASSERT_EQ(fake.written.size(), 1u);
    EXPECT_EQ(fake.written[0].first, "mail-1");
    EXPECT_EQ(fake.written[0].second, ToCrLf(ReadFixture("worked_example.expected")));
    EXPECT_EQ(backup.Stored, 1);
    EXPECT_EQ(backup.MailID, "mail-1");
    EXPECT_EQ(backup.Source.GetText(), ToCrLf(ReadFixture("worked_example.eml")));
    EXPECT_EQ(prompts.confirmations, std::vector<std::string>{kStripConfirmation});
    EXPECT_TRUE(prompts.notices.empty());
    const std::vector<std::string> order = {
        "GetCurrentMail",  "GetStatus mail-1", "GetSpecifiedHeader Content-Type 1024",
        "Confirm",         "GetSource mail-1", "Free",
        "SetSource mail-1"};
    EXPECT_EQ(fake.events, order);
}

// The confirmation is compared verbatim, double spaces included, so any change to the prompt's
// wording shows here.
TEST_F(strip_command_test, confirmation_text_is_the_plugins_own) {
    EXPECT_STREQ(
        kStripConfirmation,
        "The HTML attachment on this email will be deleted.  This operation can be undone by "
        "going to the settings dialog for this plugin.  This can be found by going to Tools > "
        "Plug-Ins Setup > HTML-VORNEK and clicking 'Restore'.");
}

// No answer is queued because the command stops after the status, logging only the current mail,
// the status and the notice, and the earlier capture survives.
TEST_F(strip_command_test, without_the_attachment_bit_nothing_is_asked) {
    SeedBackup();
    fake.status = 0x7 | 0x10;  // every bit but the attachment bit
    RunStripCommand(api, backup, prompts);

    EXPECT_EQ(prompts.notices, std::vector<std::string>{"No HTML attachment found."});
    EXPECT_TRUE(prompts.confirmations.empty());
    EXPECT_TRUE(fake.written.empty());
    EXPECT_EQ(fake.events.size(), 3u);  // current mail, status, notice
    ExpectSeededBackup();
}

// Confirm being the last event means the source is never fetched once the user declines.
TEST_F(strip_command_test, declining_changes_nothing) {
    SeedBackup();
    Run(kModalResultCancel);  // Cancel, Esc, the close box and Alt+F4 all answer 2

    EXPECT_TRUE(fake.written.empty());
    EXPECT_TRUE(prompts.notices.empty());
    EXPECT_EQ(fake.events.back(), "Confirm");
    ExpectSeededBackup();
}

// A run that writes nothing back keeps the earlier capture: it may be the only
// copy of an earlier original.
TEST_F(strip_command_test, runs_that_change_nothing_keep_the_backup) {
    // The fixture to load, the Content-Type the host reports for it, and the single notice
    // expected.
    struct Case {
        const char* fixture;
        const char* contentType;
        const char* notice;
    };
    // The rows cover a text/html or empty reported header and several multipart structures the
    // rewrite declines, each with its own notice; none may write or disturb the backup.
    const Case cases[] = {
        {"boundary_on_ct_line.eml", "text/html; charset=us-ascii", "HTML only - can't delete"},
        {"boundary_on_ct_line.eml", "", "HTML only - can't delete"},
        {"no_header_end.eml", "multipart/alternative; boundary=\"nh\"",
         "MIME structure not recognised - nothing was changed"},
        {"signed.eml", "multipart/signed; protocol=\"application/pgp-signature\"; boundary=\"sig\"",
         "Signed or encrypted message - nothing was changed"},
        {"signed_inside_mixed.eml", "multipart/mixed; boundary=\"m\"",
         "Signed or encrypted message - nothing was changed"},
        {"html_first.eml", "multipart/related; boundary=\"hf\"", "HTML only - can't delete"},
        {"attachment_first.eml", "multipart/mixed; boundary=\"af\"",
         "No plain-text part to keep - nothing was changed"},
    };
    // Each pass reseeds the backup and clears notices so it sees only its own; written is never
    // cleared, so one stray write in any pass also fails every later pass.
    for (const Case& c : cases) {
        SeedBackup();
        prompts.notices.clear();
        UseMessage("mail-2", c.fixture, c.contentType);
        Run(kModalResultOk);
        EXPECT_EQ(prompts.notices, std::vector<std::string>{c.notice}) << c.fixture;
        EXPECT_TRUE(fake.written.empty()) << c.fixture;
        ExpectSeededBackup();
    }
}

// The first run's output is fed back as the message, with a text/plain header, to show a rerun is
// refused and does not replace the backup with the already flattened text.
TEST_F(strip_command_test, a_second_run_on_a_flattened_message_keeps_the_first_original) {
    Run(kModalResultOk);
    ASSERT_EQ(fake.written.size(), 1u);
    // The host still reports the attachment bit; its header is now text/plain.
    fake.sources["mail-1"] = fake.written[0].second;
    fake.contentType = "text/plain;\tcharset=\"iso-2022-jp\"";
    Run(kModalResultOk);

    EXPECT_EQ(prompts.notices, std::vector<std::string>{"HTML only - can't delete"});
    EXPECT_EQ(fake.written.size(), 1u);
    EXPECT_EQ(backup.Source.GetText(), ToCrLf(ReadFixture("worked_example.eml")));
}

// The second rewrite replaces the first capture entirely: the backup keeps one message, the latest
// original.
TEST_F(strip_command_test, two_rewrites_keep_only_the_second_capture) {
    Run(kModalResultOk);
    UseMessage("mail-2", "boundary_on_ct_line.eml", "multipart/alternative; boundary=\"b1\"");
    Run(kModalResultOk);

    ASSERT_EQ(fake.written.size(), 2u);
    EXPECT_EQ(fake.written[1].first, "mail-2");
    EXPECT_EQ(backup.MailID, "mail-2");
    EXPECT_EQ(backup.Source.GetText(), ToCrLf(ReadFixture("boundary_on_ct_line.eml")));
}

TEST_F(strip_command_test, bare_line_feeds_come_back_as_crlf) {
    // The fixture has LF line breaks; both the backup and the written message use CR LF.
    Run(kModalResultOk);
    ASSERT_EQ(fake.written.size(), 1u);
    // The first LF must sit right after the first CR LF's CR: in "ab\r\n", finding "\r\n" gives 2
    // and finding '\n' gives 3. Only the first line break of each text is checked.
    EXPECT_EQ(fake.written[0].second.find("\n"), fake.written[0].second.find("\r\n") + 1);
    EXPECT_EQ(backup.Source.GetText().find('\n'), backup.Source.GetText().find("\r\n") + 1);
}

TEST_F(strip_command_test, odd_answers_from_the_host_never_damage_the_message) {
    // No mail ID and no source at all.
    fake.currentMail = nullptr;
    fake.sourceIsNull = true;
    // With neither a mail ID nor a source the command reports the structure as not recognised and
    // writes nothing.
    Run(kModalResultOk);
    EXPECT_EQ(prompts.notices,
              std::vector<std::string>{"MIME structure not recognised - nothing was changed"});
    EXPECT_TRUE(fake.written.empty());

    // A header buffer filled to the brim without a NUL: read no further than its size.
    prompts.notices.clear();
    fake.currentMail = "mail-1";
    fake.sourceIsNull = false;
    fake.fillHeaderBufferWithoutNul = true;
    fake.contentType = std::string(2000, 'x');
    // The 2000-byte value comes back as 1024 bytes without a NUL and names no multipart type, so
    // the run ends with HTML only; Stored still 0 shows neither run in this test captured a
    // backup.
    Run(kModalResultOk);
    EXPECT_EQ(prompts.notices, std::vector<std::string>{"HTML only - can't delete"});
    EXPECT_TRUE(fake.written.empty());
    EXPECT_EQ(backup.Stored, 0);
}

// 1023 bytes is the longest value a 1024-byte buffer holds with its NUL, so the boundary in its
// last bytes must still be read.
TEST_F(strip_command_test, a_content_type_of_1023_bytes_is_read_whole) {
    // The boundary parameter sits at the very end of a value that fills the buffer.
    std::string value = "multipart/alternative; x-filler=\"";
    const std::string tail = "\"; boundary=\"----=_Part_01\"";
    // The filler is 1023 less the prefix and tail, so the total is exactly 1023, as the assertion
    // checks.
    value += std::string(1023 - value.size() - tail.size(), 'f') + tail;
    ASSERT_EQ(value.size(), 1023u);
    fake.contentType = value;
    Run(kModalResultOk);
    EXPECT_EQ(fake.written.size(), 1u);
    EXPECT_TRUE(prompts.notices.empty());
}

// A Content-Type field longer than the host's buffer, whose boundary stands early:
// the host cuts it, with or without a NUL, and the message's own field is whole.
TEST_F(strip_command_test, a_content_type_cut_by_the_host_is_read_from_the_message) {
    // The boundary stands in the value's first bytes, followed by 1500 bytes of filler, far beyond
    // the 1024-byte buffer.
    const std::string value = "multipart/alternative; boundary=\"----=_Part_01\"; x-filler=\"" +
                              std::string(1500, 'f') + "\"";
    std::string source = ReadFixture("worked_example.eml");
    const std::string field = "Content-Type: multipart/alternative;\n\tboundary=\"----=_Part_01\"";
    ASSERT_NE(source.find(field), std::string::npos);
    // The fixture's own folded Content-Type field is replaced by the long value on one line, so
    // the message holds it whole while the host cuts it.
    source.replace(source.find(field), field.size(), "Content-Type: " + value);
    // Covers both host behaviours, a value cut to 1024 bytes with no NUL and one cut to 1023 with
    // a NUL; sources and written are reset each pass.
    for (const bool withoutNul : {true, false}) {
        fake.sources["mail-1"] = source;
        fake.contentType = value;
        fake.fillHeaderBufferWithoutNul = withoutNul;
        fake.written.clear();
        Run(kModalResultOk);
        ASSERT_EQ(fake.written.size(), 1u) << (withoutNul ? "without NUL" : "with NUL");
        // The filler is absent from the output, so the top-level Content-Type field did not carry
        // over into the rewritten message.
        EXPECT_EQ(fake.written[0].second.find("x-filler"), std::string::npos);
        EXPECT_TRUE(prompts.notices.empty());
    }
}

// Replaces the attachment's one base64 line with 76-character lines of A and CR LF until the
// source passes 100 MiB (100u << 20 is 104857600 bytes); the reserve keeps the appends from
// reallocating as it grows.
TEST_F(strip_command_test, a_large_source_goes_through) {
    std::string source = ReadFixture("epilogue_and_three_parts.eml");
    const std::string attachmentLine = "JVBERi0xLjQK\n";
    std::string big;
    const std::size_t at = source.find(attachmentLine);
    ASSERT_NE(at, std::string::npos);
    big.reserve(100u << 20);
    big.append(source, 0, at);
    const std::string line(76, 'A');
    while (big.size() < (100u << 20)) big.append(line).append("\r\n");
    big.append(source, at + attachmentLine.size(), std::string::npos);
    fake.sources["mail-1"] = big;
    fake.contentType = "multipart/mixed; boundary=\"mix\"";
    Run(kModalResultOk);

    ASSERT_EQ(fake.written.size(), 1u);
    // The output still equals the fixture's expected text, so none of the enlarged part reaches
    // it, while the backup holds the whole enlarged original.
    EXPECT_EQ(fake.written[0].second, ToCrLf(ReadFixture("epilogue_and_three_parts.expected")));
    EXPECT_GT(backup.Source.GetText().size(), 100u << 20);
}

}  // namespace
}  // namespace vornek
