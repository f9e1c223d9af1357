/*
 * Checks that recording a composed mail into an outbox makes a new subfolder holding message.txt
 * (header lines, a blank line, then the body) and one file per attachment. Attachment names that
 * leave the folder keep only their last component, and names that start with a dot or clash with
 * message.txt are replaced. The same controller is recorded twice, and each recording must get a
 * distinct folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/FileManager.h"
#include "platform/mail/MailComposeViewController.h"
#include "support/TestEnvironment.h"

using namespace memorant_test;
namespace fs = std::filesystem;

namespace {

// A missing file reads as empty Data and so as an empty string, which makes a missing attachment
// fail the comparison instead of throwing.
std::string readText(const fs::path& path) {
    return stringFromData(FileManager::defaultManager().contentsAtPath(path.string()).value_or(Data()));
}

}  // namespace

// A mail kept in the outbox: its message with recipients, subject and body,
// and each attachment as a file of the mail's folder, whatever name the
// attachment carries; a second mail gets a folder of its own.
TEST(MailOutboxTest, RecordsTheMessageAndItsAttachmentsInAFolderOfTheirOwn) {
    TempDir dir;
    const std::string outbox = dir.file("Mail");
    auto mail = MailComposeViewController::make();
    mail->setToRecipients({"help@example.org", "second@example.org"});
    mail->setSubject("Feedback [v1 iOS]");
    mail->setMessageBody("Hello\n---\n", false);
    mail->addAttachmentData(dataFromString("stats"), "text/plain", "deck-stats.txt");
    // Only the last path component "outside.txt" is kept, so nothing lands beside the outbox.
    mail->addAttachmentData(dataFromString("escape"), "text/plain", "../outside.txt");
    mail->addAttachmentData(dataFromString("hidden"), "text/plain", ".profile");
    mail->addAttachmentData(dataFromString("not the message"), "text/plain", "message.txt");

    Error error;
    auto folder = mail->recordInOutbox(outbox, &error);
    ASSERT_TRUE(folder) << error.localizedDescription();
    EXPECT_EQ(fs::path(*folder).parent_path(), fs::path(outbox));
    // Replaced names use the attachment's 1-based position: .profile, the third, becomes
    // attachment-3, and message.txt, the fourth, becomes attachment-4, so the message file is not
    // overwritten.
    EXPECT_EQ(readText(fs::path(*folder) / "message.txt"),
              "To: help@example.org, second@example.org\nSubject: Feedback [v1 iOS]\nContent-Type: text/plain\n"
              "Attachment: deck-stats.txt (text/plain)\nAttachment: outside.txt (text/plain)\n"
              "Attachment: attachment-3 (text/plain)\nAttachment: attachment-4 (text/plain)\n\nHello\n---\n");
    EXPECT_EQ(readText(fs::path(*folder) / "deck-stats.txt"), "stats");
    EXPECT_EQ(readText(fs::path(*folder) / "outside.txt"), "escape");
    EXPECT_EQ(readText(fs::path(*folder) / "attachment-3"), "hidden");
    EXPECT_EQ(readText(fs::path(*folder) / "attachment-4"), "not the message");
    EXPECT_FALSE(fs::exists(dir.file("outside.txt")));

    // Called without an error pointer; the second folder must differ from the first rather than
    // reuse it.
    auto second = mail->recordInOutbox(outbox);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *folder);
}
