/*
 * Implements an HTTP client bound to one base URL. It resolves relative paths against that URL,
 * applies a shared set of default headers and encodes parameters as a query string or as a form,
 * JSON or property-list body. It wraps each request in an operation whose class is chosen from the
 * client's list of registered class names, looked up in a process-wide name table guarded by a
 * mutex. Operations run on the client's own queue, singly or as a batch with progress and
 * completion callbacks. The client can also describe itself, encode to and decode from a Value
 * archive, and copy its settings into a new client.
 */
#include "app/net/AFHTTPClient.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/net/AFImageRequestOperation.h"
#include "app/net/AFJSONRequestOperation.h"
#include "app/net/AFPropertyListRequestOperation.h"
#include "app/net/AFQueryStringPair.h"
#include "app/net/AFXMLRequestOperation.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Languages.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/application/Screen.h"

namespace {

// What a registered name stands for: the class object, used for the canProcessRequest check and
// the superclass walk, and a factory that makes an operation of that class.
struct ClassEntry {
    const AFHTTPOperationClass* cls;
    HTTPOperationFactory factory;
};

std::mutex& classTableMutex() {
    static std::mutex mutex;
    return mutex;
}

// The classes a name resolves to.
std::map<std::string, ClassEntry>& classTable() {
    // Allocated once and never freed, so the table stays usable even during static destruction; it
    // starts with the five built-in operation classes.
    static auto* table = new std::map<std::string, ClassEntry>{
        {"AFHTTPRequestOperation",
         {&AFHTTPRequestOperation::classObject(),
          [](const URLRequest& r) { return AFHTTPRequestOperation::create(r); }}},
        {"AFJSONRequestOperation",
         {&AFJSONRequestOperation::classObject(),
          [](const URLRequest& r) { return AFJSONRequestOperation::create(r); }}},
        {"AFPropertyListRequestOperation",
         {&AFPropertyListRequestOperation::classObject(),
          [](const URLRequest& r) { return AFPropertyListRequestOperation::create(r); }}},
        {"AFXMLRequestOperation",
         {&AFXMLRequestOperation::classObject(), [](const URLRequest& r) { return AFXMLRequestOperation::create(r); }}},
        {"AFImageRequestOperation",
         {&AFImageRequestOperation::classObject(),
          [](const URLRequest& r) { return AFImageRequestOperation::create(r); }}},
    };
    return *table;
}

// Returns a copy of the entry taken under the lock, so the caller can use it after the lock is
// released.
std::optional<ClassEntry> classNamed(const std::string& name) {
    std::lock_guard lock(classTableMutex());
    auto it = classTable().find(name);
    if (it == classTable().end()) return std::nullopt;
    return it->second;
}

// Walks the superclass chain, so a class qualifies if it is AFHTTPRequestOperation itself or any
// subclass of it.
bool isHTTPOperationClass(const AFHTTPOperationClass& cls) {
    for (const AFHTTPOperationClass* c = &cls; c; c = c->superclass())
        if (c == &AFHTTPRequestOperation::classObject()) return true;
    return false;
}

URL withTrailingSlash(const URL& url) {
    const std::string absolute = url.absoluteString();
    if (!url.path().empty() && absolute.back() != '/')
        if (auto slashed = URL::URLWithString(absolute + "/")) return *slashed;
    return url;
}

std::string acceptLanguage() {
    std::string out;
    int index = 0;
    for (const auto& language : Languages::preferredLanguages()) {
        // Quality falls by 0.1 for each language, and "%0.1g" prints one significant digit: two
        // languages en and fr give "en;q=1, fr;q=0.9". The loop stops once q has fallen to 0.5 or
        // below.
        const float q = 1.0f - static_cast<float>(index) * 0.1f;
        char item[64];
        std::snprintf(item, sizeof item, ";q=%0.1g", static_cast<double>(q));
        if (!out.empty()) out += ", ";
        out += language + item;
        ++index;
        if (q <= 0.5f) break;
    }
    return out;
}

std::optional<std::string> userAgent() {
    const Bundle& bundle = Bundle::main();
    std::string name = bundle.objectForInfoDictionaryKey("CFBundleExecutable").stringValue();
    // Falls back to the bundle identifier when the executable name is empty; with neither, no
    // User-Agent header is set.
    if (name.empty()) name = bundle.bundleIdentifier();
    if (name.empty()) return std::nullopt;
    // A non-positive screen scale is reported as 1.00.
    const double scale = Screen::main().scale() > 0 ? Screen::main().scale() : 1.0;
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%0.2f", scale);
    std::string text = stringWithFormat("%@/%@ (%@; iOS %@; Scale/%@)", name,
                                        bundle.objectForInfoDictionaryKey("CFBundleVersion").description(),
                                        DeviceInfo::model(), DeviceInfo::systemVersion(), std::string(scaleText));
    // Text with non-ASCII characters is transliterated to ASCII; if the transform yields nothing,
    // the original text is used.
    if (!Languages::isASCII(text))
        if (auto latin = Languages::stringByApplyingTransform(text, "Any-Latin; Latin-ASCII")) text = *latin;
    return text;
}

void logSerialisationFailure(const char* method, const Error& error) {
    std::fprintf(stderr, "%s\n", stringWithFormat("%@ %@: %@", "AFHTTPClient", method, error.description()).c_str());
}

}  // namespace

// Adds or replaces the process-wide entry for the class's name. A client only stores names, so
// this is what gives a registered name its factory.
void registerHTTPOperationClassFactory(const AFHTTPOperationClass& cls, HTTPOperationFactory factory) {
    std::lock_guard lock(classTableMutex());
    classTable()[cls.name()] = {&cls, std::move(factory)};
}

// ---- making a client ----

AFHTTPClient::AFHTTPClient() {
    // The no-argument constructor always throws; every client needs a base URL.
    throw NamedException(
        "NSInternalInconsistencyException",
        stringWithFormat("%@ Failed to call designated initializer. Invoke `initWithBaseURL:` instead.",
                         "AFHTTPClient"));
}

// The base URL gets its trailing slash before any request is built, and the default headers are
// set at construction. Each client gets its own operation queue.
AFHTTPClient::AFHTTPClient(const URL& baseURL) : baseURL_(withTrailingSlash(baseURL)) {
    setDefaultHeader("Accept-Language", acceptLanguage());
    if (auto agent = userAgent()) setDefaultHeader("User-Agent", *agent);
    operationQueue_ = OperationQueue::create();
    operationQueue_->setMaxConcurrentOperationCount(OperationQueue::kDefaultMaxConcurrentOperationCount);
}

std::shared_ptr<AFHTTPClient> AFHTTPClient::clientWithBaseURL(const URL& baseURL) {
    return std::make_shared<AFHTTPClient>(baseURL);
}

// ---- operation classes ----

bool AFHTTPClient::registerHTTPOperationClass(const AFHTTPOperationClass& cls) {
    // Classes outside the AFHTTPRequestOperation hierarchy are refused. Removing the name first
    // and then inserting it at the front keeps names unique and makes the latest registration the
    // first one consulted.
    if (!isHTTPOperationClass(cls)) return false;
    unregisterHTTPOperationClass(cls);
    classNames_.insert(classNames_.begin(), cls.name());
    return true;
}

void AFHTTPClient::unregisterHTTPOperationClass(const AFHTTPOperationClass& cls) {
    classNames_.erase(std::remove(classNames_.begin(), classNames_.end(), cls.name()), classNames_.end());
}

// ---- default headers ----

std::optional<std::string> AFHTTPClient::defaultValueForHeader(const std::string& header) const {
    auto it = defaultHeaders_.find(header);
    if (it == defaultHeaders_.end()) return std::nullopt;
    return it->second;
}

void AFHTTPClient::setDefaultHeader(const std::string& header, std::optional<std::string> value) {
    // An empty optional removes the header instead of storing an empty value.
    if (value)
        defaultHeaders_[header] = *value;
    else
        defaultHeaders_.erase(header);
}

void AFHTTPClient::setAuthorizationHeaderWithUsername(const std::string& username, const std::string& password) {
    // Basic scheme: "user:pass" is Base64-encoded after "Basic ".
    setDefaultHeader("Authorization", "Basic " + Base64::encode(stringWithFormat("%@:%@", username, password)));
}

void AFHTTPClient::setAuthorizationHeaderWithToken(const std::string& token) {
    setDefaultHeader("Authorization", stringWithFormat("Token token=\"%@\"", token));
}

void AFHTTPClient::clearAuthorizationHeader() {
    setDefaultHeader("Authorization", std::nullopt);
}

// ---- requests ----

URLRequest AFHTTPClient::requestWithMethod(const std::string& method, const std::optional<std::string>& path,
                                           const Value& parameters) {
    const std::string relative = path.value_or("");
    // An absent path resolves as the empty string, which yields the base URL itself. The default
    // headers are copied onto every request before parameters are considered.
    URLRequest request(URL::URLWithString(relative, baseURL_));
    request.setHTTPMethod(method);
    for (const auto& [name, value] : defaultHeaders_) request.setValueForHTTPHeaderField(value, name);
    // A null parameter value adds no query, body or Content-Type.
    if (parameters.isNull()) return request;

    // For these methods the parameters go into the query. The separator is "&" when the path
    // already holds a "?", so "items?page=2" with {q: x} becomes ".../items?page=2&q=x". A request
    // whose URL failed to parse is returned without a query.
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        if (request.url()) {
            const std::string query = queryStringFromParameters(parameters, stringEncoding_);
            const std::string absolute =
                request.url()->absoluteString() + (relative.find('?') == std::string::npos ? "?" : "&") + query;
            request.setURL(URL::URLWithString(absolute));
        }
        return request;
    }
    // The charset name in each Content-Type follows stringEncoding_, which also encodes the form
    // body.
    const std::string charset = IANACharsetNameFromEncoding(stringEncoding_);
    switch (parameterEncoding_) {
        case FormURLParameterEncoding:
            request.setValueForHTTPHeaderField(
                stringWithFormat("application/x-www-form-urlencoded; charset=%@", charset), "Content-Type");
            request.setHTTPBody(
                encodeString(queryStringFromParameters(parameters, stringEncoding_), stringEncoding_).value_or(Data()));
            break;
        case JSONParameterEncoding: {
            request.setValueForHTTPHeaderField(stringWithFormat("application/json; charset=%@", charset),
                                               "Content-Type");
            Error error;
            auto body = JSONSerialization::dataWithJSONObject(parameters, 0, &error);
            // A serialisation failure is logged to stderr and the request goes out with an empty
            // body.
            if (!body) logSerialisationFailure("requestWithMethod:path:parameters:", error);
            request.setHTTPBody(body.value_or(Data()));
            break;
        }
        case PropertyListParameterEncoding: {
            request.setValueForHTTPHeaderField(stringWithFormat("application/x-plist; charset=%@", charset),
                                               "Content-Type");
            Error error;
            auto body = PropertyList::dataFromValue(parameters, PropertyList::Format::XML, &error);
            if (!body) logSerialisationFailure("requestWithMethod:path:parameters:", error);
            request.setHTTPBody(body.value_or(Data()));
            break;
        }
        // An unknown parameter encoding leaves the request with no body and no Content-Type.
        default:
            break;
    }
    return request;
}

URLRequest AFHTTPClient::multipartFormRequestWithMethod(const std::string& method,
                                                        const std::optional<std::string>& path, const Value& parameters,
                                                        const MultipartBlock& block) {
    // The base request comes from requestWithMethod with method and path alone; the parameters
    // become form parts below instead of a query or body.
    AFStreamingMultipartFormData formData(requestWithMethod(method, path), stringEncoding_);
    if (!parameters.isNull()) {
        for (const auto& pair : queryStringPairsFromDictionary(parameters)) {
            std::optional<Data> data;
            // Data values are sent as raw bytes and null values as empty parts; anything else is
            // sent as its description in stringEncoding_. A pair whose text cannot be encoded is
            // skipped.
            if (const Data* bytes = pair.value.asData())
                data = *bytes;
            else if (pair.value.isNull())
                data = Data();
            else
                data = encodeString(pair.value.description(), stringEncoding_);
            if (data) formData.appendPartWithFormData(std::move(*data), pair.field.description());
        }
    }
    // The caller's block runs after the parameter parts are appended, so its parts follow them.
    if (block) block(formData);
    return formData.requestByFinalizingMultipartFormData();
}

// ---- operations ----

std::shared_ptr<AFHTTPRequestOperation> AFHTTPClient::HTTPRequestOperationWithRequest(const URLRequest& request,
                                                                                      SuccessBlock success,
                                                                                      FailureBlock failure) {
    std::shared_ptr<AFHTTPRequestOperation> operation;
    // Uses the first registered name, front to back, whose class accepts the request. A name
    // missing from the global table is passed over. A matching class with an empty factory ends
    // the search and leaves the plain AFHTTPRequestOperation below.
    for (const auto& name : classNames_) {
        auto entry = classNamed(name);
        if (!entry || !entry->cls->canProcessRequest(request)) continue;
        operation = entry->factory ? entry->factory(request) : nullptr;
        break;
    }
    if (!operation) operation = AFHTTPRequestOperation::create(request);
    operation->setCompletionBlockWithResponseObject(std::move(success), std::move(failure));
    // Every operation gets the client's credential and SSL settings, whichever class made it.
    operation->setCredential(defaultCredential_);
    operation->setSSLPinningMode(pinningMode_);
    operation->setAllowsInvalidSSLCertificate(allowsInvalidSSLCertificate_);
    return operation;
}

void AFHTTPClient::enqueueHTTPRequestOperation(const std::shared_ptr<AFHTTPRequestOperation>& operation) {
    operationQueue_->addOperation(operation);
}

void AFHTTPClient::cancelAllHTTPOperationsWithMethod(const std::optional<std::string>& method,
                                                     const std::string& path) {
    // The path is resolved through requestWithMethod so it matches how queued requests were built.
    // Only the URL path is compared, so the query string is ignored; an absent method matches
    // every method.
    const URLRequest probe = requestWithMethod(method.value_or("GET"), path);
    const std::string wanted = probe.url() ? probe.url()->path() : std::string();
    for (const auto& op : operationQueue_->operations()) {
        // Non-HTTP operations in the queue, such as batch completion operations, are skipped.
        auto http = std::dynamic_pointer_cast<AFHTTPRequestOperation>(op);
        if (!http) continue;
        const URLRequest request = http->request();
        if (!request.url() || request.url()->path() != wanted) continue;
        if (method && request.HTTPMethod() != *method) continue;
        http->cancel();
    }
}

void AFHTTPClient::enqueueBatchOfHTTPRequestOperationsWithRequests(const std::vector<URLRequest>& requests,
                                                                   ProgressBlock progress,
                                                                   BatchCompletionBlock completion) {
    std::vector<std::shared_ptr<AFHTTPRequestOperation>> operations;
    for (const auto& request : requests)
        operations.push_back(HTTPRequestOperationWithRequest(request, nullptr, nullptr));
    enqueueBatchOfHTTPRequestOperations(operations, std::move(progress), std::move(completion));
}

void AFHTTPClient::enqueueBatchOfHTTPRequestOperations(
    const std::vector<std::shared_ptr<AFHTTPRequestOperation>>& operations, ProgressBlock progress,
    BatchCompletionBlock completion) {
    // Each operation enters the group and its wrapped completion leaves it after its step runs.
    // The batch operation depends on every operation, but completion blocks run asynchronously, so
    // the group's notify is what delays the batch completion until every progress step has
    // finished.
    DispatchGroup group;
    auto batch = BlockOperation::create([group, operations, completion]() mutable {
        group.notify(DispatchQueue::main(), [operations, completion] {
            if (completion) completion(operations);
        });
    });
    for (const auto& operation : operations) {
        std::function<void()> original = operation->completionBlock();
        std::weak_ptr<AFHTTPRequestOperation> weak = operation;
        operation->setCompletionBlock([weak, original, group, operations, progress]() mutable {
            auto self = weak.lock();
            // The step runs on the operation's success callback queue, or on the main queue if it
            // has none or the operation is gone.
            auto queue = self ? self->successCallbackQueue() : nullptr;
            auto step = [original, group, operations, progress]() mutable {
                if (original) original();
                // Progress reports how many operations are finished at that moment out of the
                // total, e.g. (2, 5).
                const std::size_t finished = static_cast<std::size_t>(std::count_if(
                    operations.begin(), operations.end(), [](const auto& op) { return op->isFinished(); }));
                if (progress) progress(finished, operations.size());
                group.leave();
            };
            if (queue)
                queue->async(group, std::move(step));
            else
                DispatchQueue::main().async(group, std::move(step));
        });
        group.enter();
        batch->addDependency(operation);
    }
    std::vector<std::shared_ptr<Operation>> all(operations.begin(), operations.end());
    // The operations are queued before the batch operation that depends on them; neither call
    // waits for completion.
    operationQueue_->addOperations(all, false);
    operationQueue_->addOperation(batch);
}

void AFHTTPClient::enqueue(const std::string& method, const std::string& path, const Value& parameters,
                           SuccessBlock success, FailureBlock failure) {
    enqueueHTTPRequestOperation(HTTPRequestOperationWithRequest(requestWithMethod(method, path, parameters),
                                                                std::move(success), std::move(failure)));
}

void AFHTTPClient::getPath(const std::string& path, const Value& parameters, SuccessBlock success,
                           FailureBlock failure) {
    // Each verb helper builds the request, wraps it in an operation with the given blocks and
    // queues it at once.
    enqueue("GET", path, parameters, std::move(success), std::move(failure));
}
void AFHTTPClient::postPath(const std::string& path, const Value& parameters, SuccessBlock success,
                            FailureBlock failure) {
    enqueue("POST", path, parameters, std::move(success), std::move(failure));
}
void AFHTTPClient::putPath(const std::string& path, const Value& parameters, SuccessBlock success,
                           FailureBlock failure) {
    enqueue("PUT", path, parameters, std::move(success), std::move(failure));
}
void AFHTTPClient::deletePath(const std::string& path, const Value& parameters, SuccessBlock success,
                              FailureBlock failure) {
    enqueue("DELETE", path, parameters, std::move(success), std::move(failure));
}
void AFHTTPClient::patchPath(const std::string& path, const Value& parameters, SuccessBlock success,
                             FailureBlock failure) {
    enqueue("PATCH", path, parameters, std::move(success), std::move(failure));
}

// ---- description, coding, copying ----

std::string AFHTTPClient::description() const {
    Value headers = Value::dictionary();
    for (const auto& [name, value] : defaultHeaders_) headers.set(name, value);
    Value names = Value::array();
    for (const auto& name : classNames_) names.append(name);
    char address[32];
    // The client and queue are shown by address.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    char queue[32];
    std::snprintf(queue, sizeof queue, "%p", static_cast<const void*>(operationQueue_.get()));
    return stringWithFormat(
        "<%@: %@, baseURL: %@, defaultHeaders: %@, registeredOperationClasses: %@, operationQueue: %@>", "AFHTTPClient",
        std::string(address), baseURL_.absoluteString(), headers.description(), names.description(),
        stringWithFormat("<OperationQueue: %@>", std::string(queue)));
}

void AFHTTPClient::encodeWithCoder(Value& coder) const {
    coder.set("baseURL", baseURL_.absoluteString());
    // The archive holds the base URL, both encodings, the registered class names and the default
    // headers; credential, pinning mode and the invalid-certificate flag are not written.
    coder.set("stringEncoding", static_cast<unsigned long long>(stringEncoding_));
    coder.set("parameterEncoding", parameterEncoding_);
    Value names = Value::array();
    for (const auto& name : classNames_) names.append(name);
    coder.set("registeredHTTPOperationClassNames", names);
    Value headers = Value::dictionary();
    for (const auto& [name, value] : defaultHeaders_) headers.set(name, value);
    coder.set("defaultHeaders", headers);
}

std::shared_ptr<AFHTTPClient> AFHTTPClient::decodeWithCoder(const Value& coder) {
    auto url = URL::URLWithString(coder["baseURL"].stringValue());
    // A base URL string that does not parse yields no client.
    if (!url) return nullptr;
    auto client = clientWithBaseURL(*url);
    // A missing string encoding decodes as UTF-8.
    client->stringEncoding_ = coder["stringEncoding"].unsignedValue(NSUTF8StringEncoding);
    client->parameterEncoding_ = static_cast<int>(coder["parameterEncoding"].integerValue());
    client->classNames_.clear();
    if (const auto* names = coder["registeredHTTPOperationClassNames"].asArray())
        for (const auto& name : *names) client->classNames_.push_back(name.stringValue());
    // The headers set during construction are cleared, so a decoded client has exactly the
    // archived headers.
    client->defaultHeaders_.clear();
    if (const auto* headers = coder["defaultHeaders"].asDictionary())
        for (const auto& [name, value] : *headers) client->defaultHeaders_[name] = value.stringValue();
    return client;
}

std::shared_ptr<AFHTTPClient> AFHTTPClient::copy() const {
    // The copy has its own new queue; the credential and SSL settings are not copied.
    auto client = clientWithBaseURL(baseURL_);
    client->stringEncoding_ = stringEncoding_;
    client->parameterEncoding_ = parameterEncoding_;
    client->classNames_ = classNames_;
    client->defaultHeaders_ = defaultHeaders_;
    return client;
}
