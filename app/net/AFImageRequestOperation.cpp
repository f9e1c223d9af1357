/*
 * Loads an HTTP response as an image. A class object registers the image content types and file
 * extensions this operation accepts. The factory methods wrap caller callbacks, and can run a
 * processing step on a shared queue before delivering the result. The body is decoded lazily on
 * the first responseImage() call after the operation finishes. The decoded image, frame count and
 * decoding error are cached under lock_; setImageScale() clears that cache so the next access
 * decodes again, and error() reports a decoding error ahead of the transport error.
 */
#include "app/net/AFImageRequestOperation.h"

#include "app/net/ResponseDecoding.h"
#include "platform/foundation/Bundle.h"
#include "platform/media/ImageDecoding.h"
#include "platform/net/URLError.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/Image.h"

AFHTTPOperationClass& AFImageRequestOperation::classObject() {
    // Function-local static, so the class object is built once on the first call and shared by
    // every later one.
    static AFHTTPOperationClass cls =
        ResponseDecoding::makeClass("AFImageRequestOperation",
                                    {"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico", "image/x-icon",
                                     "image/bmp", "image/x-bmp", "image/x-xbitmap", "image/x-win-bitmap"},
                                    {"tif", "tiff", "jpg", "jpeg", "gif", "png", "ico", "bmp", "cur"});
    return cls;
}

std::shared_ptr<DispatchQueue> AFImageRequestOperation::processingQueue() {
    return ResponseDecoding::processingQueue("com.velotide.networking.image-request.processing");
}

// The scale starts at the main screen's scale and is passed to the decoder.
AFImageRequestOperation::AFImageRequestOperation(URLRequest request)
    : DecodingRequestOperation(std::move(request)), imageScale_(Screen::main().scale()) {}

std::shared_ptr<AFImageRequestOperation> AFImageRequestOperation::imageRequestOperationWithRequest(
    URLRequest request, ImageSuccess success) {
    // Delegates to the full form with no processing step and no failure callback. Only the image
    // reaches the caller; request and response are dropped, and an empty success does nothing.
    return imageRequestOperationWithRequest(
        std::move(request), nullptr,
        [success](const URLRequest&, std::shared_ptr<URLResponse>, std::shared_ptr<Image> image) {
            if (success) success(std::move(image));
        },
        nullptr);
}

std::shared_ptr<AFImageRequestOperation> AFImageRequestOperation::imageRequestOperationWithRequest(
    URLRequest request, ProcessingBlock processing, Success success, Failure failure) {
    auto operation = create(std::move(request));
    operation->setCompletionBlockWithSuccess(
        [processing, success](std::shared_ptr<AFHTTPRequestOperation> op, std::shared_ptr<Image> image) {
            // Without a success callback the processing step is skipped too, since nobody would
            // receive its result.
            if (!success) return;
            if (!processing) return success(op->request(), op->response(), std::move(image));
            // Processing runs on the shared processing queue, not on the completion thread. Its
            // result is delivered on the operation's success callback queue when one is set, and
            // on the main queue otherwise.
            processingQueue()->async([op, processing, success, image] {
                auto processed = processing(image);
                auto queue = op->successCallbackQueue();
                auto deliver = [op, success, processed] { success(op->request(), op->response(), processed); };
                if (queue)
                    queue->async(deliver);
                else
                    DispatchQueue::main().async(deliver);
            });
        },
        [failure](std::shared_ptr<AFHTTPRequestOperation> op, const Error& error) {
            if (failure) failure(op->request(), op->response(), error);
        });
    return operation;
}

std::shared_ptr<Image> AFImageRequestOperation::responseImage() const {
    std::lock_guard lock(lock_);
    const auto data = responseData();
    // Decoding is attempted at most once per scale. It is skipped when an image is cached, an
    // error is recorded, the body is absent or empty, or the operation has not finished. An empty
    // body yields no image and no error.
    if (!responseImage_ && !imageError_ && data && !data->empty() && isFinished()) {
        if (auto decoded = decodeImageData(*data, imageScale_)) {
            responseImage_ = decoded->image;
            frameCount_ = decoded->frameCount;
        } else {
            const std::string text = "The response body is not an image that can be decoded.";
            Value info =
                Value::dictionary({{NSLocalizedDescriptionKey, Bundle::main().localizedString(text, text, "Corvex")}});
            if (request().url()) info.set(NSURLErrorFailingURLErrorKey, request().url()->absoluteString());
            // A failed decode is remembered, so later calls return no image without retrying until
            // setImageScale() clears the error.
            imageError_ = Error(kCorvexErrorDomain, URLErrorCannotDecodeContentData, std::move(info));
        }
    }
    return responseImage_;
}

std::size_t AFImageRequestOperation::responseImageFrameCount() const {
    std::lock_guard lock(lock_);
    // Reports 0 until responseImage() has decoded an image, even if the body holds one.
    return responseImage_ ? frameCount_ : 0;
}

double AFImageRequestOperation::imageScale() const {
    std::lock_guard lock(lock_);
    return imageScale_;
}

void AFImageRequestOperation::setImageScale(double scale) {
    std::lock_guard lock(lock_);
    // An unchanged scale keeps the cache. A new scale drops both image and error, so the next
    // responseImage() decodes again at that scale.
    if (scale == imageScale_) return;
    imageScale_ = scale;
    responseImage_.reset();
    imageError_ = Error();
}

Error AFImageRequestOperation::error() const {
    {
        std::lock_guard lock(lock_);
        // The scoped lock is released before falling back to the base error.
        if (imageError_) return imageError_;
    }
    return AFHTTPRequestOperation::error();
}
