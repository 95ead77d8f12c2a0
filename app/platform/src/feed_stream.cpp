#include "folivane_platform/feed_stream.hpp"

#include <utility>

namespace folivane_platform {

namespace {

constexpr const char* FAILED_TEXT = "the answer could not be compressed";

struct FeedStream {
    GInputStream parent;
    std::shared_ptr<AnswerFeed>* feed;
};

struct FeedStreamClass {
    GInputStreamClass parent_class;
};

GType feed_stream_get_type();
#define FOLIVANE_FEED_STREAM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), feed_stream_get_type(), FeedStream))

G_DEFINE_TYPE(FeedStream, feed_stream, G_TYPE_INPUT_STREAM)

AnswerFeed& feed_of(GObject* object) { return **FOLIVANE_FEED_STREAM(object)->feed; }

gssize read_done(AnswerFeed::Read got, std::size_t count, GError** error) {
    if (got == AnswerFeed::Read::Failed) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, FAILED_TEXT);
        return -1;
    }
    return got == AnswerFeed::Read::Data ? static_cast<gssize>(count) : 0;
}

gssize feed_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    std::size_t got = 0;
    const auto state =
        feed_of(G_OBJECT(stream)).read_blocking(std::span(static_cast<std::uint8_t*>(buffer), count), got);
    return read_done(state, got, error);
}

// One asynchronous read in progress: the task holds the stream.
struct PendingRead {
    GTask* task;
    std::uint8_t* buffer;
    std::size_t count;
};

void try_read(PendingRead* read);

gboolean retry_read(gpointer data) {
    try_read(static_cast<PendingRead*>(data));
    return G_SOURCE_REMOVE;
}

void try_read(PendingRead* read) {
    if (g_task_return_error_if_cancelled(read->task)) {
        g_object_unref(read->task);
        delete read;
        return;
    }
    std::size_t got = 0;
    // The wake runs on the compressor's thread: the read goes on in the
    // read's own main context, always queued there (never run at once on the
    // waking thread, as g_main_context_invoke would while no thread holds the
    // context).
    const auto state =
        feed_of(G_OBJECT(g_task_get_source_object(read->task))).read(std::span(read->buffer, read->count), got, [read] {
            GSource* source = g_idle_source_new();
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(source, &retry_read, read, nullptr);
            g_source_attach(source, g_task_get_context(read->task));
            g_source_unref(source);
        });
    if (state == AnswerFeed::Read::Pending) return;
    GError* error = nullptr;
    const gssize n = read_done(state, got, &error);
    if (n < 0) {
        g_task_return_error(read->task, error);
    } else {
        g_task_return_int(read->task, n);
    }
    g_object_unref(read->task);
    delete read;
}

void feed_stream_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer user_data) {
    try_read(new PendingRead{g_task_new(stream, cancellable, callback, user_data), static_cast<std::uint8_t*>(buffer),
                             count});
}

gssize feed_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

void feed_stream_finalize(GObject* object) {
    // The web view let the stream go (read to its end, or left by the page):
    // whatever is still being encoded for it has no reader.
    auto* feed = FOLIVANE_FEED_STREAM(object)->feed;
    if (feed && *feed) (*feed)->abandon();
    delete feed;
    G_OBJECT_CLASS(feed_stream_parent_class)->finalize(object);
}

void feed_stream_class_init(FeedStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = feed_stream_finalize;
    auto* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = feed_stream_read;
    input->read_async = feed_stream_read_async;
    input->read_finish = feed_stream_read_finish;
}

void feed_stream_init(FeedStream* self) { self->feed = nullptr; }

}  // namespace

GInputStream* feed_input_stream_new(std::shared_ptr<AnswerFeed> feed) {
    auto* stream = static_cast<FeedStream*>(g_object_new(feed_stream_get_type(), nullptr));
    stream->feed = new std::shared_ptr<AnswerFeed>(std::move(feed));
    return G_INPUT_STREAM(stream);
}

}  // namespace folivane_platform
