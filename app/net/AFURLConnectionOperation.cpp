/*
 * Runs one URL request as an operation. Its state machine moves through Ready, Executing, Paused
 * and Finished, with value-change notices around each change. The connection and output stream are
 * created and scheduled on a single shared network thread's run loop. Received bytes are buffered
 * in pendingBody_ and written to the output stream as space allows; receiving is paused while the
 * stream lags. The body is read back from the memory stream when loading completes. Start and
 * finish notifications and progress blocks run on the main queue. Delegate callbacks act only for
 * the connection held in connection_, so pausing or failing detaches a connection at once.
 * Class-wide pinned certificates and public keys, loaded lazily from the bundle, decide server
 * trust challenges. Operations can also be encoded, restored and copied.
 */
#include "app/net/AFURLConnectionOperation.h"

#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLError.h"
#include "platform/ui/application/Application.h"

namespace {

// Guards both pinned caches; each is empty until first asked for or set.
std::mutex gPinnedMutex;
std::optional<std::vector<Data>> gPinnedCertificates;
std::optional<std::vector<Data>> gPinnedPublicKeys;

// Takes every regular .cer file in the bundle's resource directory, sorted by path so the order is
// stable. Unreadable files are skipped, and a directory error reported through ec ends the listing
// instead of throwing.
std::vector<Data> bundleCertificates() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Bundle::main().resourcePath(), ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".cer") names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Data> certificates;
    for (const auto& path : names)
        if (auto data = dataWithContentsOfFile(path)) certificates.push_back(std::move(*data));
    return certificates;
}

// Allowed state changes. Finished is final. Ready may go to Finished only when cancelled. Paused
// may only return to Ready. Executing may pause or finish. From an unlisted state any change is
// allowed, which covers restored or initial values.
bool validTransition(int from, int to, bool cancelled) {
    using S = AFURLConnectionOperation;
    switch (from) {
        case S::Ready:
            return to == S::Paused || to == S::Executing || (to == S::Finished && cancelled);
        case S::Executing:
            return to == S::Paused || to == S::Finished;
        case S::Finished:
            return false;
        case S::Paused:
            return to == S::Ready;
        default:
            return true;
    }
}

}  // namespace

// ---- class-wide data ----

RunLoop& AFURLConnectionOperation::networkRequestThread() {
    // The static initializer starts one detached thread and blocks on the promise until that
    // thread has its run loop. The value is set before run() so the caller is not held for the
    // loop's lifetime, and every later call returns the same loop.
    static RunLoop* loop = [] {
        std::promise<RunLoop*> made;
        auto future = made.get_future();
        startThread("Corvex", [&made] {
            RunLoop& current = RunLoop::current();
            made.set_value(&current);
            current.run();
        }).detach();
        return future.get();
    }();
    return *loop;
}

std::vector<Data> AFURLConnectionOperation::pinnedCertificates() {
    std::lock_guard lock(gPinnedMutex);
    // Read from the bundle once; setPinnedCertificates() replaces the cached list.
    if (!gPinnedCertificates) gPinnedCertificates = bundleCertificates();
    return *gPinnedCertificates;
}

std::vector<Data> AFURLConnectionOperation::pinnedPublicKeys() {
    // The certificates are fetched before taking gPinnedMutex, since pinnedCertificates() locks
    // the same std::mutex and locking it twice on one thread would deadlock.
    auto certificates = pinnedCertificates();
    std::lock_guard lock(gPinnedMutex);
    if (!gPinnedPublicKeys) {
        // Each certificate is judged alone with the basic X.509 policy; one
        // that cannot be read or evaluated adds no key.
        std::vector<Data> keys;
        for (const auto& certificate : certificates) {
            ServerTrust trust({certificate}, std::nullopt);
            ServerTrust::Result result;
            if (!trust.evaluate(&result)) continue;
            if (auto key = trust.publicKey()) keys.push_back(std::move(*key));
        }
        gPinnedPublicKeys = std::move(keys);
    }
    return *gPinnedPublicKeys;
}

void AFURLConnectionOperation::setPinnedCertificates(std::vector<Data> certificates) {
    std::lock_guard lock(gPinnedMutex);
    // Keys are dropped so they are derived from the new certificates on the next call.
    gPinnedCertificates = std::move(certificates);
    gPinnedPublicKeys.reset();
}

// Names used in the value-change notices for each state; any other value maps to "state".
std::string AFURLConnectionOperation::keyPathForState(int state) {
    switch (state) {
        case Paused:
            return "isPaused";
        case Ready:
            return "isReady";
        case Executing:
            return "isExecuting";
        case Finished:
            return "isFinished";
        default:
            return "state";
    }
}

// ---- life ----

AFURLConnectionOperation::AFURLConnectionOperation(URLRequest request)
    : runLoopModes_{RunLoop::kCommonModes}, request_(std::move(request)) {
    // Every new operation begins Ready.
    state_ = Ready;
}

std::shared_ptr<AFURLConnectionOperation> AFURLConnectionOperation::create(URLRequest request) {
    return std::make_shared<AFURLConnectionOperation>(std::move(request));
}

AFURLConnectionOperation::~AFURLConnectionOperation() {
    // Closes an output stream still held and ends a background task whose identifier is nonzero.
    if (outputStream_) outputStream_->close();
    if (backgroundTaskIdentifier_) Application::shared().endBackgroundTask(backgroundTaskIdentifier_);
}

std::shared_ptr<AFURLConnectionOperation> AFURLConnectionOperation::selfPointer() {
    // The operation must be owned by a shared_ptr, as create() and makeWithRequest() do;
    // shared_from_this throws otherwise.
    return std::static_pointer_cast<AFURLConnectionOperation>(shared_from_this());
}

// copy() builds its new operation through this.
std::shared_ptr<AFURLConnectionOperation> AFURLConnectionOperation::makeWithRequest(const URLRequest& request) const {
    return std::make_shared<AFURLConnectionOperation>(request);
}

// ---- state ----

AFURLConnectionOperation::State AFURLConnectionOperation::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

// Callers such as start() and finish() already hold lock_ here, so lock_ is taken recursively. A
// change validTransition rejects is dropped silently with no notices. Example: a Paused operation
// asked to finish stays Paused.
void AFURLConnectionOperation::setState(State state) {
    std::lock_guard lock(lock_);
    if (!validTransition(state_, state, isCancelled())) return;
    const std::string oldKey = keyPathForState(state_);
    const std::string newKey = keyPathForState(state);
    willChangeValueForKey(newKey);
    willChangeValueForKey(oldKey);
    state_ = state;
    didChangeValueForKey(oldKey);
    didChangeValueForKey(newKey);
}

bool AFURLConnectionOperation::isPaused() const {
    return state() == Paused;
}
bool AFURLConnectionOperation::isReady() const {
    // Also requires the base operation's own readiness.
    return state() == Ready && Operation::isReady();
}
bool AFURLConnectionOperation::isExecuting() const {
    return state() == Executing;
}
bool AFURLConnectionOperation::isFinished() const {
    return state() == Finished;
}

std::optional<Value> AFURLConnectionOperation::valueForKey(const std::string& key) const {
    if (key == "isPaused") return Value(isPaused());
    if (key == "state") return Value(static_cast<int>(state()));
    return Operation::valueForKey(key);
}

// The block holds a shared_ptr, so the operation stays alive until its notification is posted on
// the main queue with itself as the object.
void AFURLConnectionOperation::postOnMain(const char* name) {
    auto self = selfPointer();
    std::string notification = name;
    DispatchQueue::main().async([self, notification] {
        NotificationCenter::defaultCenter().postNotificationName(notification, AnyObject(self));
    });
}

Error AFURLConnectionOperation::cancelledError() const {
    return makeURLError(URLErrorCancelled, request().url());
}

// ---- start, finish, cancel, pause ----

void AFURLConnectionOperation::start() {
    std::lock_guard lock(lock_);
    // Ignored unless ready. Executing is set at once, while the connection is only created later
    // on the network thread.
    if (!isReady()) return;
    setState(Executing);
    auto self = selfPointer();
    // Queued in the operation's run loop modes on the shared network thread.
    networkRequestThread().perform(runLoopModes_, [self] { self->operationDidStart(); });
}

// Runs on the network thread. When not cancelled, it creates a connection with this operation as
// its delegate and attaches the output stream. Both are scheduled in every configured mode on this
// thread's loop, then the connection starts.
void AFURLConnectionOperation::operationDidStart() {
    {
        std::lock_guard lock(lock_);
        if (!isCancelled()) {
            RunLoop& loop = RunLoop::current();
            connection_ = URLConnection::create(request_, selfPointer());
            receivingPaused_ = false;
            auto stream = outputStream();
            stream->setDelegate(std::weak_ptr<StreamDelegate>(selfPointer()));
            for (const auto& mode : runLoopModes_) {
                connection_->scheduleInRunLoop(loop, mode);
                stream->scheduleInRunLoop(loop, mode);
            }
            connection_->start();
        }
    }
    // Posted whether or not the operation was cancelled; a cancelled one then finishes below and
    // posts its finish notification.
    postOnMain(kCorvexOperationDidStartNotification);
    if (isCancelled()) {
        {
            std::lock_guard lock(lock_);
            // A cancel that landed before or during start is recorded as a cancelled URL error.
            error_ = cancelledError();
        }
        finish();
    }
}

void AFURLConnectionOperation::finish() {
    {
        std::lock_guard lock(lock_);
        // finish() runs its notification once. If setState() refuses Finished, as from Paused,
        // nothing is posted.
        if (state_ == Finished) return;
        setState(Finished);
        if (state_ != Finished) return;
    }
    postOnMain(kCorvexOperationDidFinishNotification);
}

void AFURLConnectionOperation::cancel() {
    std::lock_guard lock(lock_);
    // Cancelling twice, or after finishing, does nothing.
    if (isFinished() || isCancelled()) return;
    Operation::cancel();
    auto self = selfPointer();
    // Connection teardown runs on the network thread, where the connection is scheduled.
    networkRequestThread().perform(runLoopModes_, [self] { self->cancelConnection(); });
}

void AFURLConnectionOperation::cancelConnection() {
    // The cancelled error is recorded even when no connection exists yet.
    const Error error = cancelledError();
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard lock(lock_);
        error_ = error;
        connection = connection_;
    }
    if (connection) {
        connection->cancel();
        // Reporting through the failure path records the error, closes the stream and finishes the
        // operation.
        connectionDidFailWithError(*connection, error);
    }
}

void AFURLConnectionOperation::pause() {
    // Pausing a paused, finished or cancelled operation does nothing.
    if (isPaused() || isFinished() || isCancelled()) return;
    std::lock_guard lock(lock_);
    if (isExecuting()) {
        // The connection stops being the operation's at once: whatever it
        // still reports before its cancel reaches it is ignored.
        auto self = selfPointer();
        // Moving the connection out makes isCurrentConnection() false for it, so its later
        // callbacks return early.
        std::shared_ptr<URLConnection> connection = std::move(connection_);
        networkRequestThread().perform(runLoopModes_, [self, connection] {
            if (connection) connection->cancel();
            std::lock_guard lock(self->lock_);
            // What the stream did not take yet is not part of what a resumed
            // request asks for: it starts at what was written.
            self->pendingBody_.clear();
            self->finishWhenWritten_ = false;
        });
        // Observers counting start and finish notifications see the paused run as ended; resume()
        // starts a new run that posts a fresh start.
        postOnMain(kCorvexOperationDidFinishNotification);
    }
    // Allowed from Executing or Ready.
    setState(Paused);
}

void AFURLConnectionOperation::resume() {
    if (!isPaused()) return;
    std::lock_guard lock(lock_);
    setState(Ready);
    // Paused goes to Ready, then start() creates a new connection through operationDidStart().
    start();
}

// ---- completion and background ----

void AFURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(lock_);
    // An empty block clears the completion block.
    if (!block) return Operation::setCompletionBlock(nullptr);
    std::weak_ptr<Operation> weak = weak_from_this();
    // The wrapper holds the operation weakly, since the operation stores the wrapper. After the
    // block runs once, the wrapper clears itself, releasing what the block captured.
    Operation::setCompletionBlock([weak, block] {
        block();
        if (auto self = weak.lock()) self->Operation::setCompletionBlock(nullptr);
    });
}

void AFURLConnectionOperation::setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard lock(lock_);
    // At most one background task per operation; later calls are ignored while the identifier is
    // nonzero.
    if (backgroundTaskIdentifier_) return;
    std::weak_ptr<Operation> weak = weak_from_this();
    // On expiration the caller's handler runs first, then the operation is cancelled and its task
    // ended, with the identifier set back to invalid.
    backgroundTaskIdentifier_ = Application::shared().beginBackgroundTask([weak, handler] {
        if (handler) handler();
        auto self = std::static_pointer_cast<AFURLConnectionOperation>(weak.lock());
        if (!self) return;
        self->cancel();
        std::lock_guard lock(self->lock_);
        Application::shared().endBackgroundTask(self->backgroundTaskIdentifier_);
        self->backgroundTaskIdentifier_ = Application::kInvalidBackgroundTask;
    });
}

unsigned long AFURLConnectionOperation::backgroundTaskIdentifier() const {
    std::lock_guard lock(lock_);
    return backgroundTaskIdentifier_;
}

// ---- properties ----

URLRequest AFURLConnectionOperation::request() const {
    std::lock_guard lock(lock_);
    return request_;
}
void AFURLConnectionOperation::setRequest(URLRequest request) {
    std::lock_guard lock(lock_);
    request_ = std::move(request);
}
std::shared_ptr<URLResponse> AFURLConnectionOperation::response() const {
    std::lock_guard lock(lock_);
    return response_;
}
Error AFURLConnectionOperation::error() const {
    std::lock_guard lock(lock_);
    return error_;
}
std::optional<Data> AFURLConnectionOperation::responseData() const {
    std::lock_guard lock(lock_);
    return responseData_;
}

StringEncoding AFURLConnectionOperation::determineResponseStringEncoding() const {
    // Requires response_ to be set, which responseStringEncoding() checks. A missing or
    // unrecognized charset name falls back to UTF-8.
    if (auto name = response_->textEncodingName())
        if (StringEncoding encoding = encodingFromIANACharsetName(*name)) return encoding;
    return NSUTF8StringEncoding;
}

StringEncoding AFURLConnectionOperation::responseStringEncoding() const {
    std::lock_guard lock(lock_);
    // Cached until a new response resets it; with no response yet, 0 is returned.
    if (!responseStringEncoding_ && response_) responseStringEncoding_ = determineResponseStringEncoding();
    return responseStringEncoding_.value_or(0);
}

std::optional<std::string> AFURLConnectionOperation::responseString() const {
    std::lock_guard lock(lock_);
    // Decoded once both response and data exist. The cache is reset on each new response and when
    // loading completes.
    if (!responseString_ && response_ && responseData_)
        responseString_ = decodeString(*responseData_, responseStringEncoding());
    return responseString_ ? *responseString_ : std::nullopt;
}

std::shared_ptr<InputStream> AFURLConnectionOperation::inputStream() const {
    return request().HTTPBodyStream();
}

void AFURLConnectionOperation::setInputStream(std::shared_ptr<InputStream> stream) {
    willChangeValueForKey("inputStream");
    {
        std::lock_guard lock(lock_);
        // The request is copied and replaced as a whole rather than edited in place.
        URLRequest copy = request_;
        copy.setHTTPBodyStream(std::move(stream));
        request_ = std::move(copy);
    }
    didChangeValueForKey("inputStream");
}

std::shared_ptr<OutputStream> AFURLConnectionOperation::outputStream() const {
    std::lock_guard lock(lock_);
    if (!outputStream_)
        const_cast<AFURLConnectionOperation*>(this)->outputStream_ = OutputStream::outputStreamToMemory();
    return outputStream_;
}

void AFURLConnectionOperation::setOutputStream(std::shared_ptr<OutputStream> stream) {
    std::lock_guard lock(lock_);
    // Setting the same stream does nothing; a different one closes the old stream first.
    if (stream == outputStream_) return;
    willChangeValueForKey("outputStream");
    if (outputStream_) outputStream_->close();
    outputStream_ = std::move(stream);
    didChangeValueForKey("outputStream");
}

std::vector<std::string> AFURLConnectionOperation::runLoopModes() const {
    std::lock_guard lock(lock_);
    return runLoopModes_;
}
void AFURLConnectionOperation::setRunLoopModes(std::vector<std::string> modes) {
    std::lock_guard lock(lock_);
    runLoopModes_ = std::move(modes);
}
std::shared_ptr<URLCredential> AFURLConnectionOperation::credential() const {
    std::lock_guard lock(lock_);
    return credential_;
}
void AFURLConnectionOperation::setCredential(std::shared_ptr<URLCredential> credential) {
    std::lock_guard lock(lock_);
    credential_ = std::move(credential);
}
Value AFURLConnectionOperation::userInfo() const {
    std::lock_guard lock(lock_);
    return userInfo_;
}
void AFURLConnectionOperation::setUserInfo(Value info) {
    std::lock_guard lock(lock_);
    userInfo_ = std::move(info);
}

void AFURLConnectionOperation::setUploadProgressBlock(UploadProgressBlock block) {
    std::lock_guard lock(lock_);
    uploadProgress_ = std::move(block);
}
void AFURLConnectionOperation::setDownloadProgressBlock(DownloadProgressBlock block) {
    std::lock_guard lock(lock_);
    downloadProgress_ = std::move(block);
}
void AFURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallengeBlock block) {
    std::lock_guard lock(lock_);
    authenticationChallenge_ = std::move(block);
}
void AFURLConnectionOperation::setCacheResponseBlock(CacheResponseBlock block) {
    std::lock_guard lock(lock_);
    cacheResponse_ = std::move(block);
}
void AFURLConnectionOperation::setRedirectResponseBlock(RedirectResponseBlock block) {
    std::lock_guard lock(lock_);
    redirectResponse_ = std::move(block);
}

// ---- description, coding, copying ----

std::string AFURLConnectionOperation::description() const {
    std::lock_guard lock(lock_);
    return stringWithFormat("<%@: %p, state: %@, cancelled: %@ request: %@, response: %@>", className(),
                            static_cast<const void*>(this), keyPathForState(state_), isCancelled() ? "YES" : "NO",
                            request_.description(), response_ ? response_->description() : std::string("(null)"));
}

namespace {
// An empty error encodes as an empty Value. A value without a string domain decodes to an empty
// Error.
Value errorToValue(const Error& error) {
    if (!error) return Value();
    return Value::dictionary({{"domain", error.domain()}, {"code", error.code()}, {"userInfo", error.userInfo()}});
}
Error errorFromValue(const Value& value) {
    if (!value["domain"].isString()) return Error();
    return Error(*value["domain"].asString(), value["code"].integerValue(), value["userInfo"]);
}
}  // namespace

void AFURLConnectionOperation::encodeWithCoder(Value& coder) {
    // Pausing first detaches a running connection, so the stored state is stable. Executing or
    // Paused is written as Ready, so a restored operation starts over.
    pause();
    std::lock_guard lock(lock_);
    coder.set("request", request_.toValue());
    const int state = (state_ == Executing || state_ == Paused) ? Ready : state_;
    coder.set("state", state);
    coder.set("isCancelled", isCancelled());
    if (response_) coder.set("response", response_->toValue());
    if (error_) coder.set("error", errorToValue(error_));
    if (responseData_) coder.set("responseData", *responseData_);
    coder.set("totalBytesRead", static_cast<std::int64_t>(totalBytesRead_));
    coder.set("allowsInvalidSSLCertificate", static_cast<bool>(allowsInvalidSSLCertificate_));
}

// Read separately so the request is available to construct the operation before restoreFromCoder()
// fills in the rest.
URLRequest AFURLConnectionOperation::requestFromCoder(const Value& coder) {
    return URLRequest::fromValue(coder["request"]);
}

void AFURLConnectionOperation::restoreFromCoder(const Value& coder) {
    std::lock_guard lock(lock_);
    // Sets state_ directly, without validTransition() or notices. A missing state restores Ready.
    state_ = static_cast<State>(coder["state"].integerValue(Ready));
    // Only the base cancel flag is restored; no connection work is queued.
    if (coder["isCancelled"].boolValue()) Operation::cancel();
    response_ = URLResponse::fromValue(coder["response"]);
    error_ = errorFromValue(coder["error"]);
    if (auto data = coder["responseData"].asData()) responseData_ = *data;
    totalBytesRead_ = coder["totalBytesRead"].integerValue();
    allowsInvalidSSLCertificate_ = coder["allowsInvalidSSLCertificate"].boolValue();
}

// The copy shares the request, callback blocks and certificate flag. It does not take state,
// response, data, error, credential, user info or streams.
std::shared_ptr<AFURLConnectionOperation> AFURLConnectionOperation::copy() const {
    auto operation = makeWithRequest(request());
    std::lock_guard lock(lock_);
    operation->uploadProgress_ = uploadProgress_;
    operation->downloadProgress_ = downloadProgress_;
    operation->authenticationChallenge_ = authenticationChallenge_;
    operation->cacheResponse_ = cacheResponse_;
    operation->redirectResponse_ = redirectResponse_;
    operation->allowsInvalidSSLCertificate_ = static_cast<bool>(allowsInvalidSSLCertificate_);
    return operation;
}

// ---- connection delegate (network thread) ----

void AFURLConnectionOperation::connectionWillSendRequestForAuthenticationChallenge(
    URLConnection& connection, URLAuthenticationChallenge& challenge) {
    AuthenticationChallengeBlock block;
    {
        std::lock_guard lock(lock_);
        block = authenticationChallenge_;
    }
    // A custom challenge block replaces all default handling.
    if (block) return block(connection, challenge);

    const auto& space = challenge.protectionSpace();
    // For challenges other than server trust, the stored credential is offered only on the first
    // attempt, and only when the protection space is the origin of the operation's request URL.
    // Otherwise the challenge continues without one.
    if (space.authenticationMethod != NSURLAuthenticationMethodServerTrust || !space.serverTrust) {
        // The operation's credential is for the host of its request, not for
        // one a redirect led to.
        auto credential = this->credential();
        const auto url = request().url();
        if (challenge.previousFailureCount() == 0 && credential && url && space.isOriginOf(*url))
            challenge.useCredential(credential);
        else
            challenge.continueWithoutCredential();
        return;
    }

    const auto& trust = space.serverTrust;
    auto accept = [&] { challenge.useCredential(URLCredential::credentialForTrust(trust)); };
    const auto mode = SSLPinningMode();
    // Without pinning, an invalid certificate is accepted when allowed. Otherwise the system
    // evaluation must end in Proceed or Unspecified, or the challenge is cancelled.
    if (mode == PinningModeNone) {
        if (allowsInvalidSSLCertificate()) return accept();
        ServerTrust::Result result = ServerTrust::Invalid;
        if (trust->evaluate(&result) && (result == ServerTrust::Proceed || result == ServerTrust::Unspecified))
            return accept();
        return challenge.cancel();
    }

    // Pinning: the chain and host must verify (pinned certificates count as
    // anchors), and the pin must be part of the verified chain.
    const auto pinnedCertificates = AFURLConnectionOperation::pinnedCertificates();
    // Pinned certificates are used as anchors, so a chain ending in one of them can verify.
    trust->setAnchorCertificates(pinnedCertificates);
    ServerTrust::Result result = ServerTrust::Invalid;
    if (!trust->evaluate(&result) || (result != ServerTrust::Proceed && result != ServerTrust::Unspecified))
        return challenge.cancel();
    // Certificate mode accepts when any certificate in the verified chain equals a pinned one byte
    // for byte. Key mode accepts when any chain certificate's public key equals a pinned key. With
    // no match, including an empty pin list, the challenge is cancelled.
    if (mode == PinningModeCertificate) {
        for (const auto& certificate : trust->verifiedChain())
            if (std::find(pinnedCertificates.begin(), pinnedCertificates.end(), certificate) !=
                pinnedCertificates.end())
                return accept();
    } else {
        const auto pinnedKeys = pinnedPublicKeys();
        for (const auto& certificate : trust->verifiedChain()) {
            auto key = ServerTrust::publicKeyOfCertificate(certificate);
            if (key && std::find(pinnedKeys.begin(), pinnedKeys.end(), *key) != pinnedKeys.end()) return accept();
        }
    }
    challenge.cancel();
}

bool AFURLConnectionOperation::connectionShouldUseCredentialStorage(URLConnection&) {
    return shouldUseCredentialStorage();
}

std::shared_ptr<InputStream> AFURLConnectionOperation::connectionNeedNewBodyStream(URLConnection&,
                                                                                   const URLRequest& request) {
    // The connection needs a fresh copy of the body stream. When the stream cannot be copied, the
    // operation is cancelled and no stream is returned.
    if (auto stream = request.HTTPBodyStream())
        if (auto copy = stream->copy()) return copy;
    cancelConnection();
    return nullptr;
}

std::optional<URLRequest> AFURLConnectionOperation::connectionWillSendRequest(
    URLConnection& connection, const URLRequest& request, const std::shared_ptr<URLResponse>& redirectResponse) {
    RedirectResponseBlock block;
    {
        std::lock_guard lock(lock_);
        block = redirectResponse_;
    }
    // The block may return a changed request, or none; without a block the request is used as
    // proposed.
    if (block) return block(connection, request, redirectResponse);
    return request;
}

void AFURLConnectionOperation::connectionDidSendBodyData(URLConnection& connection, std::int64_t bytesWritten,
                                                         std::int64_t totalBytesWritten,
                                                         std::int64_t totalBytesExpectedToWrite) {
    // Callbacks from a detached connection are ignored; progress blocks run on the main queue.
    if (!isCurrentConnection(connection)) return;
    UploadProgressBlock block;
    {
        std::lock_guard lock(lock_);
        block = uploadProgress_;
    }
    if (!block) return;
    DispatchQueue::main().async([block, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite] {
        block(bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
    });
}

bool AFURLConnectionOperation::isCurrentConnection(const URLConnection& connection) const {
    std::lock_guard lock(lock_);
    return connection_.get() == &connection;
}

void AFURLConnectionOperation::connectionDidReceiveResponse(URLConnection& connection,
                                                            const std::shared_ptr<URLResponse>& response) {
    {
        std::lock_guard lock(lock_);
        // Only the current connection's response counts. The cached encoding and string are reset
        // so they follow the new response.
        if (connection_.get() != &connection) return;
        response_ = response;
        responseStringEncoding_.reset();
        responseString_.reset();
    }
    // The stream is opened before any body bytes arrive.
    outputStream()->open();
    acceptResponseBody(response);
}

// File streams report their offset and memory streams their data; any other stream counts as 0.
std::int64_t AFURLConnectionOperation::bytesWrittenToStream(const OutputStream& stream) {
    const Value fileOffset = stream.propertyForKey(NSStreamFileCurrentOffsetKey);
    if (fileOffset.isInteger()) return fileOffset.integerValue();
    const Value written = stream.propertyForKey(NSStreamDataWrittenToMemoryStreamKey);
    if (auto data = written.asData()) return static_cast<std::int64_t>(data->size());
    return 0;
}

bool AFURLConnectionOperation::acceptResponseBody(const std::shared_ptr<URLResponse>& response) {
    const auto* http = dynamic_cast<const HTTPURLResponse*>(response.get());
    // A 206 response continues what is already written, counting on from bodyBytesReceived_. Any
    // other status restarts the body.
    const bool isPart = http && http->statusCode() == 206;
    if (!isPart) {
        // The body starts here: what an earlier run wrote is not part of it.
        auto stream = outputStream();
        if (bytesWrittenToStream(*stream) > 0) {
            // A stream holding bytes from an earlier run is rewound to offset 0. If the stream
            // refuses, the load fails with a cannot-write error.
            if (!stream->setPropertyForKey(Value(static_cast<std::int64_t>(0)), NSStreamFileCurrentOffsetKey)) {
                failWhileLoading(makeURLError(URLErrorCannotWriteToFile, request().url()));
                return false;
            }
            auto self = selfPointer();
            // totalBytesRead_ is only changed on the main queue, where progress is reported.
            DispatchQueue::main().async([self] { self->totalBytesRead_ = 0; });
        }
        std::lock_guard lock(lock_);
        bodyBytesReceived_ = 0;
    }
    const std::int64_t announced = response ? response->expectedContentLength() : -1;
    bool tooLong;
    {
        std::lock_guard lock(lock_);
        // The announced length is added to what was already received. Example: 600 bytes kept, 500
        // announced, maximum 1000 gives 1100 and fails. An unknown length (-1) skips this check,
        // and each chunk is still checked on arrival.
        tooLong = announced > 0 && bodyBytesReceived_ + announced > maximumResponseBodyLength();
    }
    if (tooLong) failWhileLoading(makeURLError(URLErrorDataLengthExceedsMaximum, request().url()));
    return !tooLong;
}

void AFURLConnectionOperation::connectionDidReceiveData(URLConnection& connection, const Data& data) {
    bool waiting = false, tooLong = false;
    {
        std::lock_guard lock(lock_);
        if (connection_.get() != &connection) return;
        const auto length = static_cast<std::int64_t>(data.size());
        // An over-limit chunk is not counted or buffered; the load fails instead.
        tooLong = bodyBytesReceived_ + length > maximumResponseBodyLength();
        if (!tooLong) {
            bodyBytesReceived_ += length;
            // When bytes were already pending, a write is waiting for the stream's space-available
            // event, so no write is attempted now.
            waiting = !pendingBody_.empty();
            pendingBody_.insert(pendingBody_.end(), data.begin(), data.end());
        }
    }
    if (tooLong) return failWhileLoading(makeURLError(URLErrorDataLengthExceedsMaximum, request().url()));
    if (!waiting) writeToOutputStream();
    bool blocked;
    {
        std::lock_guard lock(lock_);
        // Rechecked after writing, since a write failure may have detached the connection.
        blocked = !pendingBody_.empty() && connection_.get() == &connection;
    }
    // Receiving pauses while the stream lags; writeToOutputStream() resumes it once the buffer is
    // empty.
    if (blocked) setReceivingPaused(true);

    const auto length = static_cast<std::int64_t>(data.size());
    const std::int64_t expected = response() ? response()->expectedContentLength() : -1;
    auto self = selfPointer();
    // Reports the chunk length, the running total and the announced length, which is -1 when
    // unknown.
    DispatchQueue::main().async([self, length, expected] {
        const std::int64_t total = self->totalBytesRead_ += length;
        DownloadProgressBlock block;
        {
            std::lock_guard lock(self->lock_);
            block = self->downloadProgress_;
        }
        if (block) block(length, total, expected);
    });
}

// Writes what the stream takes of the pending body; the rest waits for the
// stream's next space-available event.
void AFURLConnectionOperation::writeToOutputStream() {
    auto stream = outputStream();
    // Each pass writes the whole pending buffer and erases what the stream took. Example: 10
    // pending, 4 written, 4 erased, and the next pass offers the remaining 6. No space or a
    // zero-byte write stops until the next space event.
    for (;;) {
        Data chunk;
        {
            std::lock_guard lock(lock_);
            if (pendingBody_.empty()) break;
            chunk = pendingBody_;
        }
        if (!stream->hasSpaceAvailable()) return;
        const ssize_t written = stream->write(chunk.data(), chunk.size());
        // A negative result fails the load with the stream's error, or with a cannot-write error
        // when the stream reports none.
        if (written < 0) {
            Error error = stream->streamError();
            if (!error) error = makeURLError(URLErrorCannotWriteToFile, request().url());
            return failWhileLoading(error);
        }
        if (written == 0) return;
        std::lock_guard lock(lock_);
        pendingBody_.erase(pendingBody_.begin(),
                           pendingBody_.begin() + std::min<std::size_t>(written, pendingBody_.size()));
    }
    // Reached only when the buffer is empty. A load whose connection already finished completes
    // now; otherwise receiving resumes.
    bool complete;
    {
        std::lock_guard lock(lock_);
        complete = finishWhenWritten_;
    }
    if (complete) return completeLoading();
    setReceivingPaused(false);
}

void AFURLConnectionOperation::setReceivingPaused(bool paused) {
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard lock(lock_);
        // Acts only on a real change and while a connection exists. The connection is called after
        // lock_ is released.
        if (receivingPaused_ == paused || !connection_) return;
        receivingPaused_ = paused;
        connection = connection_;
    }
    connection->setReceivingPaused(paused);
}

void AFURLConnectionOperation::streamHandleEvent(ByteStream& stream, StreamEvent event) {
    // Events from any other stream are ignored, and a stream error fails the load only while a
    // connection is held.
    if (&stream != outputStream().get()) return;
    if (event == StreamEventHasSpaceAvailable) {
        writeToOutputStream();
    } else if (event == StreamEventErrorOccurred) {
        std::lock_guard lock(lock_);
        if (!connection_) return;
        failWhileLoading(stream.streamError());
    }
}

void AFURLConnectionOperation::failWhileLoading(const Error& error) {
    std::shared_ptr<URLConnection> connection;
    {
        std::lock_guard lock(lock_);
        connection = connection_;
        // Buffered bytes are dropped. With no connection, as after pausing or finishing, nothing
        // else happens.
        pendingBody_.clear();
    }
    if (!connection) return;
    connection->cancel();
    // Reported through the failure path, which records the error and finishes the operation.
    connectionDidFailWithError(*connection, error);
}

void AFURLConnectionOperation::connectionDidFinishLoading(URLConnection& connection) {
    {
        std::lock_guard lock(lock_);
        if (connection_.get() != &connection) return;
        // With bytes still buffered, completion waits until writeToOutputStream() drains them.
        if (!pendingBody_.empty()) {
            finishWhenWritten_ = true;
            return;
        }
    }
    completeLoading();
}

void AFURLConnectionOperation::completeLoading() {
    auto stream = outputStream();
    {
        std::lock_guard lock(lock_);
        finishWhenWritten_ = false;
        // The body is read from the memory stream. A stream without written data, such as a file
        // stream, leaves responseData_ empty.
        const Value data = stream->propertyForKey(NSStreamDataWrittenToMemoryStreamKey);
        if (auto bytes = data.asData())
            responseData_ = *bytes;
        else
            responseData_ = std::nullopt;
        responseString_.reset();
    }
    stream->close();
    finish();
    std::lock_guard lock(lock_);
    // connection_ is cleared only after finish() has run.
    connection_ = nullptr;
}

void AFURLConnectionOperation::connectionDidFailWithError(URLConnection& connection, const Error& error) {
    {
        std::lock_guard lock(lock_);
        // Failures from a detached connection are ignored. For the current one, the error is
        // recorded and any buffered body and deferred completion are dropped.
        if (connection_.get() != &connection) return;
        error_ = error;
        pendingBody_.clear();
        finishWhenWritten_ = false;
    }
    outputStream()->close();
    finish();
    std::lock_guard lock(lock_);
    connection_ = nullptr;
}

std::shared_ptr<URLResponse> AFURLConnectionOperation::connectionWillCacheResponse(
    URLConnection& connection, const std::shared_ptr<URLResponse>& proposed) {
    CacheResponseBlock block;
    {
        std::lock_guard lock(lock_);
        block = cacheResponse_;
    }
    if (block) return block(connection, proposed);
    // Without a block, a cancelled operation caches nothing.
    return isCancelled() ? nullptr : proposed;
}
