/*
 * Tests the handler registered for the "card-attachment" scheme on a web view. A request is
 * answered with bytes read from the current deck document, or from the previewed-version document
 * when none is open, and with a MIME type taken from the extension. AttachmentsDocument stands in
 * for the deck: it serves a map, records each name asked for, checks that reads happen off the
 * main thread and can hold a read on a semaphore. Both documents are global, so the fixture clears
 * them around each test. Failures carry codes 1 to 4 in the handler's error domain, and a task
 * stopped mid-read gets nothing more.
 */
#include "app/views/CardAttachmentURLSchemeHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "app/shell/FIAppDelegateDocuments.h"
#include "app/storage/PreviewedVersionDocument.h"
#include "documents/FIDeckDocument.h"
#include "model/TWLogger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/web/ScriptedPage.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewConfiguration.h"
#include "support/MainLoop.h"

using namespace memorant_test;

namespace {

// A deck document that holds its attachments in memory and records the names
// asked for. With a gate, a read waits for the gate to open.
class AttachmentsDocument : public FIDeckDocument {
public:
    // The file URL is a fixed path; the attachments come from the map, not from disk.
    explicit AttachmentsDocument(std::map<std::string, Data> attachments)
        : FIDeckDocument(URL::fileURLWithPath("/tmp/Attachments.flashcards")), attachments_(std::move(attachments)) {}

    // When set, each read waits on the semaphore until a test signals it, so a task can be stopped
    // mid-read.
    std::optional<DispatchSemaphore> gate;
    // Atomic because it is written by the read on another thread and polled from the main loop.
    std::atomic<bool> readStarted{false};

    // A missing name is recorded as "<nil>" and looked up as "", so it finds nothing unless the
    // map has an empty key. An unknown name gives nullopt.
    std::optional<Data> dataForAttachmentWithName(const std::optional<std::string>& fileName) override {
        EXPECT_FALSE(DispatchQueue::main().isCurrent()) << "reads stay off the main thread";
        readStarted = true;
        if (gate) gate->wait();
        // requested() runs on the main thread while reads append from elsewhere, so both take the
        // mutex.
        std::lock_guard lock(mutex_);
        requested_.push_back(fileName.value_or("<nil>"));
        auto found = attachments_.find(fileName.value_or(""));
        return found == attachments_.end() ? std::nullopt : std::optional<Data>(found->second);
    }
    std::vector<std::string> requested() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    std::map<std::string, Data> attachments_;
    mutable std::mutex mutex_;
    std::vector<std::string> requested_;
};

std::shared_ptr<AttachmentsDocument> makeDocument(std::map<std::string, Data> attachments) {
    return std::make_shared<AttachmentsDocument>(std::move(attachments));
}

// Substring search of the logger backlog; tests clear the backlog first so that earlier messages
// do not match.
bool backlogContains(const std::string& text) {
    for (const auto& line : TWLogger::sharedInstance().messageBacklog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

class CardAttachmentURLSchemeHandlerTest : public ::testing::Test {
protected:
    std::shared_ptr<CardAttachmentURLSchemeHandler> handler = std::make_shared<CardAttachmentURLSchemeHandler>();
    std::shared_ptr<WebView> webView;

    void SetUp() override {
        FIAppDelegateDocuments::setCurrentDocument(nullptr);
        PreviewedVersionDocument::setPreviewedVersionDocument(nullptr);
        WebViewConfiguration configuration;
        // Requests of this scheme from the web view's page are routed to the handler.
        configuration.setURLSchemeHandler(handler, "card-attachment");
        webView = WebView::create(configuration);
    }
    void TearDown() override {
        FIAppDelegateDocuments::setCurrentDocument(nullptr);
        PreviewedVersionDocument::setPreviewedVersionDocument(nullptr);
    }

    // Starts the page's request and runs the main loop until the task is answered.
    std::shared_ptr<URLSchemeTask> load(const std::string& urlText) {
        auto task = webView->page().startURLSchemeTask(*URL::URLWithString(urlText));
        EXPECT_TRUE(task);
        if (!task) return task;
        // Waits for either outcome; if the loop gives up, the expectation fails and names the URL.
        EXPECT_TRUE(runMainLoopUntil([&] { return task->isFinished() || task->failure(); })) << urlText;
        return task;
    }
};

TEST_F(CardAttachmentURLSchemeHandlerTest, ServesAttachmentsOfTheOpenDocumentWithTheirMimeType) {
    // Includes a name with a percent escape and an empty file, which must still be served as zero
    // bytes.
    auto document = makeDocument({{"photo.jpg", dataFromString("jpeg bytes")},
                                  {"my%20pic.png", dataFromString("png bytes")},
                                  {"empty.png", Data{}}});
    FIAppDelegateDocuments::setCurrentDocument(document);
    struct Row {
        std::string url, name, mimeType, bytes;
    };
    const Row rows[] = {
        {"card-attachment://photo.jpg", "photo.jpg", "image/jpeg", "jpeg bytes"},
        {"card-attachment:DECKID/photo.jpg", "photo.jpg", "image/jpeg", "jpeg bytes"},
        {"card-attachment://my%20pic.png", "my%20pic.png", "image/png", "png bytes"},  // escapes kept
        {"card-attachment://empty.png", "empty.png", "image/png", ""},
    };
    for (const auto& row : rows) {
        auto task = load(row.url);
        ASSERT_TRUE(task);
        ASSERT_TRUE(task->response()) << row.url;
        EXPECT_EQ(task->request().url, task->response()->url);
        EXPECT_EQ(row.mimeType, task->response()->mimeType) << row.url;
        // -1 means the length is not announced up front.
        EXPECT_EQ(-1, task->response()->expectedContentLength);
        EXPECT_FALSE(task->response()->textEncodingName);
        EXPECT_EQ(dataFromString(row.bytes), task->receivedData()) << row.url;
        EXPECT_TRUE(task->isFinished());
        EXPECT_FALSE(task->failure());
        // The document was asked for the exact name, with its percent escape left as it is.
        EXPECT_EQ(row.name, document->requested().back());
    }
    // Tasks that have finished no longer count as active.
    EXPECT_TRUE(handler->activeTasks().empty());
}

// Codes: 1 no URL, 2 no MIME type, 3 no document, 4 no data. Only 3 and 4 send a response before
// they fail.
TEST_F(CardAttachmentURLSchemeHandlerTest, EachFailureHasItsCode) {
    auto document = makeDocument({{"photo.jpg", dataFromString("x")}});
    struct Row {
        std::string url;
        bool hasDocument;
        std::int64_t code;
        bool gotResponse;
        std::string logged;
    };
    const Row rows[] = {
        {"", true, 1, false, ""},  // no URL
        {"card-attachment://photo", true, 2, false, "No mime type for: card-attachment://photo"},
        {"card-attachment://photo.unknownext", true, 2, false, "No mime type for: card-attachment://photo.unknownext"},
        {"card-attachment://deck/..", true, 2, false, "No mime type for: "},  // no way out of the document
        {"card-attachment://photo.jpg", false, 3, true, "No current document"},
        {"card-attachment://missing.png", true, 4, true, "No data for attachment request: card-attachment://missing.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        FIAppDelegateDocuments::setCurrentDocument(row.hasDocument ? document : nullptr);
        TWLogger::sharedInstance().setMessageBacklog({});
        std::shared_ptr<URLSchemeTask> task;
        // An empty URL cannot go through the page, so a task with an empty request is handed to
        // the handler directly.
        if (row.url.empty()) {
            task = std::make_shared<URLSchemeTask>(URLSchemeTask::Request{});
            handler->webViewStartURLSchemeTask(*webView, task);
        } else {
            task = load(row.url);
            ASSERT_TRUE(task);
        }
        ASSERT_TRUE(task->failure());
        EXPECT_EQ("Memorant.CardAttachmentURLSchemeHandler", task->failure()->domain());
        EXPECT_EQ(row.code, task->failure()->code());
        EXPECT_EQ(Value::dictionary(), task->failure()->userInfo());
        EXPECT_EQ(row.gotResponse, task->response().has_value());
        EXPECT_TRUE(task->receivedData().empty());
        if (!row.logged.empty()) {
            EXPECT_TRUE(backlogContains(row.logged));
        }
        EXPECT_TRUE(handler->activeTasks().empty());
    }
    // The path without an extension fails on its MIME type before any read, and the no-document
    // row has no document to ask.
    EXPECT_EQ(std::vector<std::string>{"missing.png"}, document->requested()) << "only code 4 reaches the document";
}

TEST_F(CardAttachmentURLSchemeHandlerTest, PreviewedVersionServesOnlyWhenNoDocumentIsOpen) {
    PreviewedVersionDocument::setPreviewedVersionDocument(makeDocument({{"a.png", dataFromString("version")}}));
    EXPECT_EQ(dataFromString("version"), load("card-attachment://a.png")->receivedData());

    // The previewed version stays set, yet the current document now wins.
    FIAppDelegateDocuments::setCurrentDocument(makeDocument({{"a.png", dataFromString("current")}}));
    EXPECT_EQ(dataFromString("current"), load("card-attachment://a.png")->receivedData());
}

TEST_F(CardAttachmentURLSchemeHandlerTest, TaskStoppedDuringTheReadReceivesNothingMore) {
    auto document = makeDocument({{"a.png", dataFromString("bytes")}});
    DispatchSemaphore gate;
    document->gate = gate;
    FIAppDelegateDocuments::setCurrentDocument(document);

    auto task = webView->page().startURLSchemeTask(*URL::URLWithString("card-attachment://a.png"));
    ASSERT_TRUE(task);
    // The task stays active while its read is pending.
    EXPECT_EQ(1u, handler->activeTasks().size());
    // Waiting for the read to start makes the stop land mid-read, while the gate holds it.
    ASSERT_TRUE(runMainLoopUntil([&] { return document->readStarted.load(); }));
    webView->page().stopURLSchemeTask(task);
    // Stopping removes the task from the active set at once, before the read returns.
    EXPECT_TRUE(handler->activeTasks().empty());

    // The read holds the document until its result has been handled on the main queue.
    std::weak_ptr<AttachmentsDocument> readDocument = document;
    // After these two lines the pending read holds the only reference to the document.
    FIAppDelegateDocuments::setCurrentDocument(nullptr);
    document.reset();
    gate.signal();
    // Expiry shows that the read's result reached the main queue and released the document.
    ASSERT_TRUE(runMainLoopUntil([&] { return readDocument.expired(); }));

    EXPECT_TRUE(task->isStopped());
    // The response sent before the stop remains, but no data, finish or failure follows it.
    EXPECT_TRUE(task->response());
    EXPECT_TRUE(task->receivedData().empty());
    EXPECT_FALSE(task->isFinished());
    EXPECT_FALSE(task->failure());
    EXPECT_TRUE(handler->activeTasks().empty());
}

}  // namespace
