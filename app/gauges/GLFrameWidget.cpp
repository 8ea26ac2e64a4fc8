#include "gauges/GLFrameWidget.h"

#include <malloc.h>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "services/Logger.h"

struct GLFrameWidget::SharedContext_t {
    // Freed while the context is current, before it goes.
    ~SharedContext_t() {
        if (valid && context.makeCurrent(&surface)) {
            framebuffers.clear();
            if (!textures.empty()) {
                std::vector<GLuint> ids;
                for (const auto& entry : textures) {
                    ids.push_back(entry.second);
                }
                context.functions()->glDeleteTextures(static_cast<GLsizei>(ids.size()), ids.data());
            }
            context.doneCurrent();
        }
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    bool valid = false;
    // One framebuffer per size in device pixels (width, height).
    std::map<std::pair<int, int>, std::unique_ptr<QOpenGLFramebufferObject>> framebuffers;
    // Textures by image: its size and a 64-bit hash of its bits.
    std::map<std::tuple<int, int, size_t>, GLuint> textures;
};

namespace {

// Kept while a widget holds it: the last widget to go takes the context with it, before the
// application (and its display connection) ends.
std::weak_ptr<void>& sharedSlot() {
    static std::weak_ptr<void> slot;
    return slot;
}

}  // namespace

GLFrameWidget::GLFrameWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

GLFrameWidget::~GLFrameWidget() = default;

bool GLFrameWidget::makeCurrent() {
    if (!shared) {
        std::shared_ptr<void> existing = sharedSlot().lock();
        if (existing) {
            shared = std::static_pointer_cast<SharedContext_t>(existing);
        } else {
            shared = std::make_shared<SharedContext_t>();
            sharedSlot() = shared;
            // The drawing is fixed-function GL, which a core profile does not have.
            QSurfaceFormat format = QSurfaceFormat::defaultFormat();
            format.setRenderableType(QSurfaceFormat::OpenGL);
            format.setProfile(QSurfaceFormat::CompatibilityProfile);
            format.setVersion(2, 1);
            shared->surface.setFormat(format);
            shared->surface.create();
            shared->context.setFormat(format);
            shared->valid = shared->surface.isValid() && shared->context.create();
            if (!shared->valid) {
                vpcore::Logger::Instance().log("WARN", "No OpenGL context: gauges are not drawn.");
            }
        }
    }
    if (!shared->valid || !shared->context.makeCurrent(&shared->surface)) {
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
    if (image.isNull() || !shared || !shared->valid) {
        return 0;
    }
    const auto key =
        std::make_tuple(image.width(), image.height(),
                        static_cast<size_t>(qHashBits(image.constBits(), image.sizeInBytes())));
    const auto found = shared->textures.find(key);
    if (found != shared->textures.end()) {
        return found->second;
    }
    QOpenGLFunctions* gl = shared->context.functions();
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
    }
    if (shared && shared->valid) {
        shared->context.doneCurrent();
    }
}

void GLFrameWidget::resizeGL(int width, int height) {
    const qreal ratio = devicePixelRatioF();
    shared->context.functions()->glViewport(0, 0, static_cast<int>(width * ratio),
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
