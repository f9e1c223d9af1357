/*
 * Runs all espeak-ng work on one process-wide engine thread, which drains a FIFO queue of blocks
 * under a mutex and condition variable. Backends post blocks, or wait for them with sync. A
 * backend's speak may first post a block that opens its pcaudio device, then posts a job whose
 * block synthesises the text. Because the queue keeps order, the device is open before the job
 * runs. Stops are recorded per (backend, job) pair in a map that the synthesis callback reads
 * between sample blocks. The job's block then clears that pair and calls the job's ended callback
 * from the engine thread.
 */
#include "platform/media/EspeakSpeechBackend.h"

#include <espeak-ng/espeak_ng.h>
#include <pcaudiolib/audio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Thread.h"

// The audio output of one backend: a pcaudio device, or none.
struct EspeakSpeechBackend::Audio {
    audio_object* device = nullptr;  // used on the engine thread only
    std::atomic<bool> missing{false};  // looked for, and there is none
    ~Audio() {
        if (device) {
            audio_object_close(device);
            audio_object_destroy(device);
        }
    }
};

namespace {

// "en-us" as "en-US", "sr-latn" as "sr-Latn".
std::string bcp47Case(const std::string& tag) {
    // Parts are split at '-'. After the first part, two-letter parts are made upper case and
    // four-letter parts get an upper-case first letter; others, the first part included, stay as
    // they are. For example, "sr-latn-rs" becomes "sr-Latn-RS".
    std::string result;
    std::size_t start = 0;
    bool first = true;
    // The test uses <= so the last part, after the final '-', is also taken; an empty tag gives an
    // empty result.
    while (start <= tag.size()) {
        std::size_t end = tag.find('-', start);
        if (end == std::string::npos) end = tag.size();
        std::string part = tag.substr(start, end - start);
        if (!first && part.size() == 2)
            for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (!first && part.size() == 4)
            part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
        if (!first) result += '-';
        result += part;
        first = false;
        start = end + 1;
    }
    return result;
}

// One job of the engine thread.
struct Job {
    std::uint64_t backendId = 0;
    std::uint64_t id = 0;
    std::string text;
    std::string voiceIdentifier;
    std::shared_ptr<EspeakSpeechBackend::Audio> audio;
    SpeechBackend::Ended ended;
};

// The one thread that owns espeak-ng.
class Engine {
public:
    static Engine& shared() {
        static Engine engine;
        return engine;
    }

    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            // quit_ is set under the mutex so run's wait sees it. run returns only once the queue
            // is empty, so blocks posted before exit still run before the join.
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Runs a block on the engine thread and waits for it.
    void sync(const std::function<void()>& block) {
        // The promise lives on the caller's stack, which stays valid because the caller waits on
        // it until the block has set it.
        std::promise<void> done;
        post([&] {
            block();
            done.set_value();
        });
        done.get_future().wait();
    }

    void post(std::function<void()> block) {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        wake_.notify_all();
    }

    void enqueue(Job job) {
        {
            std::lock_guard lock(mutex_);
            // The pair is recorded before the job is queued, so a stop that arrives right after
            // speak is kept even though synthesis has not begun.
            pending_.insert({job.backendId, job.id});
        }
        post([this, job = std::move(job)]() mutable { synthesize(job); });
    }

    // A stop of a job that has ended already does nothing.
    void stop(std::uint64_t backendId, std::uint64_t id, SpeechBoundary boundary) {
        std::lock_guard lock(mutex_);
        // A pair that is no longer pending is ignored, so a stop cannot linger and hit a later job
        // of the same backend and id.
        if (!pending_.count({backendId, id})) return;
        auto [it, inserted] = stops_.emplace(std::make_pair(backendId, id), boundary);
        // A second request can only turn a word-boundary stop into an immediate one, never the
        // other way round.
        if (!inserted && boundary == SpeechBoundary::Immediate) it->second = boundary;
    }

    // Engine thread only.
    bool started() const { return started_; }
    int sampleRate() const { return sampleRate_; }
    const SpeechSynthesisVoiceArray& voices() const { return voices_; }
    const std::shared_ptr<SpeechSynthesisVoice>& defaultVoice() const { return defaultVoice_; }

private:
    Engine() : thread_(startThread("memorant.speech", [this] { run(); })) {}

    void run() {
        // start runs on the engine thread before any queued block, so every block sees started_,
        // the sample rate and the voices already set.
        start();
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || !blocks_.empty(); });
                // The queue is empty here only when quit_ was set, so the thread ends only after
                // every posted block has run.
                if (blocks_.empty()) return;
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            block();
        }
    }

    void start() {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        if (espeak_ng_Initialize(&context) != ENS_OK) {
            espeak_ng_ClearErrorContext(&context);
            return;
        }
        // If output fails to start, started_ stays false and the voice list stays empty;
        // synthesize then ends each job at once as finished.
        if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return;
        espeak_SetSynthCallback(&Engine::synthCallback);
        sampleRate_ = espeak_ng_GetSampleRate();
        started_ = true;

        const espeak_VOICE** list = espeak_ListVoices(nullptr);
        for (std::size_t i = 0; list && list[i]; ++i) {
            const espeak_VOICE* voice = list[i];
            // languages: a priority byte, then a NUL-terminated tag; the first is the voice's own.
            if (!voice->languages || !voice->languages[0] || !voice->identifier) continue;
            std::string language = bcp47Case(voice->languages + 1);
            voices_.push_back(std::make_shared<SpeechSynthesisVoice>(voice->identifier, voice->name ? voice->name : "",
                                                                     std::move(language)));
        }
        // Selecting "en" lets espeak-ng resolve the name to a voice, whose identifier is then
        // matched against the list; with no match, the first listed voice is the default.
        if (espeak_ng_SetVoiceByName("en") == ENS_OK)
            if (const espeak_VOICE* current = espeak_GetCurrentVoice(); current && current->identifier)
                for (const auto& voice : voices_)
                    if (voice->identifier() == current->identifier) defaultVoice_ = voice;
        if (!defaultVoice_ && !voices_.empty()) defaultVoice_ = voices_.front();
    }

    std::optional<SpeechBoundary> stopRequest(const Job& job) {
        std::lock_guard lock(mutex_);
        auto it = stops_.find({job.backendId, job.id});
        if (it == stops_.end()) return std::nullopt;
        return it->second;
    }

    void synthesize(Job& job) {
        bool finished = true;
        // A job whose stop came before it began is not synthesised and ends as not finished.
        // Without a started engine, the job ends as finished.
        if (started_ && !stopRequest(job)) {
            const std::string& voice = job.voiceIdentifier.empty()
                                           ? (defaultVoice_ ? defaultVoice_->identifier() : std::string("en"))
                                           : job.voiceIdentifier;
            espeak_ng_SetVoiceByName(voice.c_str());
            // current_ lets the static callback find this job; it points at the job only while
            // espeak_Synth runs.
            current_ = &job;
            aborted_ = false;
            samplesWritten_ = 0;
            // The length counts the terminating NUL. In synchronous mode espeak_Synth returns only
            // after every callback has run.
            espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         nullptr);
            current_ = nullptr;
            finished = !aborted_;
            // A finished utterance waits for the device to play what it holds; a stopped one drops
            // it, so an immediate stop is heard at once.
            if (auto* device = job.audio ? job.audio->device : nullptr) {
                if (finished)
                    audio_object_drain(device);
                else
                    audio_object_flush(device);
            }
        } else if (started_) {
            finished = false;  // stopped before it began
        }
        {
            std::lock_guard lock(mutex_);
            // Both entries are erased before ended is called, so a stop for this id made from
            // ended, or after it, does nothing.
            stops_.erase({job.backendId, job.id});
            pending_.erase({job.backendId, job.id});
        }
        if (job.ended) job.ended(finished);
    }

    // Called by espeak_Synth on the engine thread with each block of samples
    // and the events that fall in it; returning 1 aborts the synthesis.
    static int synthCallback(short* samples, int count, espeak_EVENT* events) {
        Engine& engine = shared();
        Job* job = engine.current_;
        if (!job) return 0;
        const auto request = engine.stopRequest(*job);
        // An immediate stop aborts before this block is written, so none of its samples play.
        if (request == SpeechBoundary::Immediate) {
            engine.aborted_ = true;
            return 1;
        }
        int playable = count;
        if (request == SpeechBoundary::Word && events) {
            // A word that starts in this block ends the speech where it starts.
            for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
                if (e->type != espeakEVENT_WORD) continue;
                // The event's position in milliseconds is turned into a count of samples since the
                // start, less those already written. At 22050 Hz, a word at 1000 ms with 20000
                // samples written gives 2050, clamped to the block. So only the samples before
                // that word play.
                const long long offset =
                    static_cast<long long>(e->audio_position) * engine.sampleRate_ / 1000 - engine.samplesWritten_;
                playable = static_cast<int>(std::clamp<long long>(offset, 0, count));
                engine.aborted_ = true;
                break;
            }
        }
        // Without a device the samples are dropped but still counted, so word positions stay right
        // and the utterance ends as fast as synthesis runs.
        if (auto* device = job->audio ? job->audio->device : nullptr; device && samples && playable > 0)
            audio_object_write(device, samples, static_cast<std::size_t>(playable) * sizeof(short));
        engine.samplesWritten_ += playable;
        return engine.aborted_ ? 1 : 0;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> pending_;  // (backend, job) queued or speaking
    std::map<std::pair<std::uint64_t, std::uint64_t>, SpeechBoundary> stops_;
    bool quit_ = false;

    bool started_ = false;
    int sampleRate_ = 22050;
    SpeechSynthesisVoiceArray voices_;
    std::shared_ptr<SpeechSynthesisVoice> defaultVoice_;
    Job* current_ = nullptr;
    bool aborted_ = false;
    long long samplesWritten_ = 0;

    std::thread thread_;  // last: starts once everything above exists
};

std::atomic<std::uint64_t> nextBackendId{1};

}  // namespace

// Each backend gets its own id from the atomic counter, so two backends using the same utterance
// ids never share entries in pending_ or stops_.
EspeakSpeechBackend::EspeakSpeechBackend(Output output) : output_(output), backendId_(nextBackendId++) {}

EspeakSpeechBackend::~EspeakSpeechBackend() {
    // The device is closed on the engine thread, after the jobs that use it.
    if (audio_) Engine::shared().post([audio = std::move(audio_)] {});
}

bool EspeakSpeechBackend::playsAudio() {
    bool plays = false;
    // sync runs after any device-opening block posted earlier, so the answer reflects an open that
    // was already queued.
    Engine::shared().sync([&plays, audio = audio_] { plays = audio && audio->device; });
    return plays;
}

bool EspeakSpeechBackend::isInaudible() const {
    // missing is atomic because it is set on the engine thread and read here on the caller's;
    // before the open block has run it reads false.
    return audio_ && audio_->missing;
}

SpeechSynthesisVoiceArray EspeakSpeechBackend::voices() {
    SpeechSynthesisVoiceArray result;
    Engine::shared().sync([&] { result = Engine::shared().voices(); });
    return result;
}

std::shared_ptr<SpeechSynthesisVoice> EspeakSpeechBackend::defaultVoice() {
    std::shared_ptr<SpeechSynthesisVoice> result;
    Engine::shared().sync([&] { result = Engine::shared().defaultVoice(); });
    return result;
}

void EspeakSpeechBackend::speak(std::uint64_t id, const std::string& text,
                                const std::shared_ptr<SpeechSynthesisVoice>& voice, Ended ended) {
    Engine& engine = Engine::shared();
    if (output_ == Output::DefaultAudioDevice && !audio_) {
        // Opened once, on the engine thread; a machine without an output keeps none.
        audio_ = std::make_shared<Audio>();
        engine.post([audio = audio_, rate = 0]() mutable {
            // The engine's rate is read on the engine thread, after start has set it, so the
            // device opens at the rate the samples come in.
            rate = Engine::shared().sampleRate();
            audio->device = create_audio_device_object(nullptr, "Memorant", "Speech");
            if (audio->device &&
                audio_object_open(audio->device, AUDIO_OBJECT_FORMAT_S16LE, static_cast<std::uint32_t>(rate), 1) != 0) {
                // A device that cannot be opened is destroyed and left null, so jobs synthesise
                // without playing and missing becomes true.
                audio_object_destroy(audio->device);
                audio->device = nullptr;
            }
            audio->missing = audio->device == nullptr;
        });
    }
    engine.enqueue(Job{backendId_, id, text, voice ? voice->identifier() : std::string(), audio_, std::move(ended)});
}

void EspeakSpeechBackend::stop(std::uint64_t id, SpeechBoundary boundary) {
    Engine::shared().stop(backendId_, id, boundary);
}
