#include "gauges/GLFrameWidget.h"

#include <malloc.h>
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>
#include <QTimer>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "services/Logger.h"

struct GLFrameWidget::SharedContext_t {
    // Each freed while a context of theirs is current, before it goes.
    ~SharedContext_t() {
        dropDrawing();
        if (valid && !textures.empty() && holder.makeCurrent(&surface)) {
            std::vector<GLuint> ids;
            for (const auto& entry : textures) {
                ids.push_back(entry.second);
            }
            holder.functions()->glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
            holder.doneCurrent();
        }
    }

    // The drawing context goes, and its framebuffers with it (they are not shared).
    void dropDrawing() {
        if (drawing && drawing->makeCurrent(&surface)) {
            framebuffers.clear();
            drawing->doneCurrent();
        }
        framebuffers.clear();
        drawing.reset();
    }

    QOffscreenSurface surface;
    // Never draws: it keeps the share group, and with it the textures, while no context
    // draws, so each image is loaded once for the program's life. (Mesa's software renderer
    // also keeps the memory of a deleted texture that bitmap text was drawn after.)
    QOpenGLContext holder;
    bool valid = false;
    // Shares with the holder; set up for a frame, let go when idle.
    std::unique_ptr<QOpenGLContext> drawing;
    // Started by each frame; when it runs out, the drawing context goes.
    QTimer idle;
    // One framebuffer per size in device pixels (width, height), of the drawing context.
    std::map<std::pair<int, int>, std::unique_ptr<QOpenGLFramebufferObject>> framebuffers;
    // Textures by image: its size and a 64-bit hash of its bits.
    std::map<std::tuple<int, int, size_t>, GLuint> textures;
};

namespace {

// Kept while a widget holds it: the last widget to go takes the contexts with it, before the
// application (and its display connection) ends.
std::weak_ptr<void>& sharedSlot() {
    static std::weak_ptr<void> slot;
    return slot;
}

int releaseDelayMs = GLFrameWidget::RELEASE_AFTER_MS;

// The widgets that keep the drawing context while shown.
std::vector<GLFrameWidget*>& keepers() {
    static std::vector<GLFrameWidget*> widgets;
    return widgets;
}

}  // namespace

GLFrameWidget::GLFrameWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

GLFrameWidget::~GLFrameWidget() {
    setKeepsContextWhileShown(false);
}

bool GLFrameWidget::hasDrawingContext() {
    const std::shared_ptr<void> existing = sharedSlot().lock();
    return existing && std::static_pointer_cast<SharedContext_t>(existing)->drawing != nullptr;
}

bool GLFrameWidget::releaseDrawingContext() {
    {
        const std::shared_ptr<void> existing = sharedSlot().lock();
        if (!existing) {
            return false;
        }
        SharedContext_t& context = *std::static_pointer_cast<SharedContext_t>(existing);
        if (!context.drawing) {
            return false;
        }
        for (const GLFrameWidget* widget : keepers()) {
            if (widget->isVisible()) {
                return false;
            }
        }
        context.dropDrawing();
    }
    // What the driver freed lies all over the heap; give the whole pages back.
    malloc_trim(0);
    return true;
}

void GLFrameWidget::releaseIfIdle() {
    const std::shared_ptr<void> existing = sharedSlot().lock();
    // A frame since the timeout started the time again.
    if (existing && !std::static_pointer_cast<SharedContext_t>(existing)->idle.isActive()) {
        releaseDrawingContext();
    }
}

void GLFrameWidget::setReleaseDelay(int milliseconds) {
    releaseDelayMs = milliseconds;
}

void GLFrameWidget::setKeepsContextWhileShown(bool keeps) {
    std::vector<GLFrameWidget*>& widgets = keepers();
    widgets.erase(std::remove(widgets.begin(), widgets.end(), this), widgets.end());
    if (keeps) {
        widgets.push_back(this);
    }
}

void GLFrameWidget::hideEvent(QHideEvent* event) {
    if (shared && shared->drawing &&
        std::find(keepers().begin(), keepers().end(), this) != keepers().end()) {
        shared->idle.start(releaseDelayMs);
    }
    QWidget::hideEvent(event);
}

bool GLFrameWidget::makeCurrent() {
    if (!shared) {
        std::shared_ptr<void> existing = sharedSlot().lock();
        if (existing) {
            shared = std::static_pointer_cast<SharedContext_t>(existing);
        } else {
            shared = std::make_shared<SharedContext_t>();
            sharedSlot() = shared;
            shared->idle.setSingleShot(true);
            // Queued: the timer belongs to what it lets go.
            QObject::connect(&shared->idle, &QTimer::timeout, &shared->idle, [] {
                QMetaObject::invokeMethod(QCoreApplication::instance(), &releaseIfIdle,
                                          Qt::QueuedConnection);
            });
            // The drawing is fixed-function GL, which a core profile does not have.
            QSurfaceFormat format = QSurfaceFormat::defaultFormat();
            format.setRenderableType(QSurfaceFormat::OpenGL);
            format.setProfile(QSurfaceFormat::CompatibilityProfile);
            format.setVersion(2, 1);
            shared->surface.setFormat(format);
            shared->surface.create();
            shared->holder.setFormat(format);
            shared->valid = shared->surface.isValid() && shared->holder.create();
            if (!shared->valid) {
                vpcore::Logger::Instance().log("WARN", "No OpenGL context: gauges are not drawn.");
            }
        }
    }
    if (!shared->valid) {
        return false;
    }
    if (!shared->drawing) {
        auto drawing = std::make_unique<QOpenGLContext>();
        drawing->setFormat(shared->holder.format());
        drawing->setShareContext(&shared->holder);
        // Without sharing, the textures loaded before would not be there.
        if (!drawing->create() || drawing->shareContext() != &shared->holder) {
            vpcore::Logger::Instance().log("WARN", "No OpenGL context: gauges are not drawn.");
            shared->valid = false;
            return false;
        }
        shared->drawing = std::move(drawing);
    }
    if (!shared->drawing->makeCurrent(&shared->surface)) {
        return false;
    }
    const QSize pixels = size() * devicePixelRatioF();
    const QSize target(std::max(pixels.width(), 1), std::max(pixels.height(), 1));
    std::unique_ptr<QOpenGLFramebufferObject>& slot =
        shared->framebuffers[{target.width(), target.height()}];
    if (!slot) {
        slot = std::make_unique<QOpenGLFramebufferObject>(
            target, QOpenGLFramebufferObject::CombinedDepthStencil);
    }
    framebuffer = slot.get();
    framebuffer->bind();
    if (!initialized) {
        initialized = true;
        initializeGL();
    }
    setUpGLState();
    resizeGL(width(), height());
    return true;
}

GLuint GLFrameWidget::sharedTexture(const QImage& image,
                                    const std::function<void(const QImage&)>& upload) {
    if (image.isNull() || !shared || !shared->drawing) {
        return 0;
    }
    const auto key =
        std::make_tuple(image.width(), image.height(),
                        static_cast<size_t>(qHashBits(image.constBits(), image.sizeInBytes())));
    const auto found = shared->textures.find(key);
    if (found != shared->textures.end()) {
        return found->second;
    }
    QOpenGLFunctions* gl = shared->drawing->functions();
    GLuint id = 0;
    gl->glGenTextures(1, &id);
    gl->glBindTexture(GL_TEXTURE_2D, id);
    upload(image);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    shared->textures.emplace(key, id);
    return id;
}

void GLFrameWidget::doneCurrent() {
    if (framebuffer) {
        framebuffer->release();
        // The framebuffers go with the drawing context.
        framebuffer = nullptr;
    }
    if (shared && shared->drawing) {
        shared->drawing->doneCurrent();
        shared->idle.start(releaseDelayMs);
    }
}

void GLFrameWidget::resizeGL(int width, int height) {
    const qreal ratio = devicePixelRatioF();
    shared->drawing->functions()->glViewport(0, 0, static_cast<int>(width * ratio),
                                             static_cast<int>(height * ratio));
}

void GLFrameWidget::renderFrame() {
    if (!makeCurrent()) {
        frame = QImage();
        return;
    }
    paintGL();
    // Opaque: the gauges leave no translucent pixel, and an opaque image paints fastest.
    frame = framebuffer->toImage(true).convertToFormat(QImage::Format_RGB32);
    frame.setDevicePixelRatio(devicePixelRatioF());
    doneCurrent();
    if (!framesDrawn) {
        framesDrawn = true;
        // The driver compiles its shaders for a widget's first frame and frees what the
        // compilers used; hand those pages back instead of keeping them for the whole run.
        malloc_trim(0);
    }
}

QImage GLFrameWidget::grabFramebuffer() {
    renderFrame();
    return frame;
}

void GLFrameWidget::paintEvent(QPaintEvent* event) {
    renderFrame();
    QPainter painter(this);
    if (frame.isNull()) {
        painter.fillRect(event->rect(), palette().window());
        return;
    }
    painter.drawImage(QPoint(0, 0), frame);
}
