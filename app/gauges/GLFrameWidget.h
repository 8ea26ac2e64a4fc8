// A plain widget whose picture is drawn with fixed-function OpenGL into a framebuffer and then
// painted like an image. Every such widget of the program shares one offscreen context, so the
// window itself stays a raster window: repainting a label next to it costs no GL work, and the
// GL driver holds one context instead of one per widget. Widgets of one size share one
// framebuffer (each keeps its last frame as an image), and equal images one texture. Each paint
// event draws a new frame (update() and repaint() work as for any widget).
// The context that draws is let go once no widget has drawn for a while: the window mostly sits
// still for hours, and the driver's compiled shaders and framebuffers would take several
// megabytes all that time; the next frame sets it up again. The textures stay, in the share
// group of a second context that never draws, so each image is loaded once. GUI thread only.
#pragma once

#include <qopengl.h>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QHideEvent;
class QOpenGLFramebufferObject;
class QPaintEvent;

class GLFrameWidget : public QWidget {
    Q_OBJECT

public:
    // How long after the last frame the drawing context is let go.
    static constexpr int RELEASE_AFTER_MS = 5000;

    explicit GLFrameWidget(QWidget* parent);
    ~GLFrameWidget() override;

    // Whether the drawing context is set up now.
    static bool hasDrawingContext();
    // Lets the drawing context go now, as the idle timer does, unless a widget that keeps it
    // is shown; true when it went.
    static bool releaseDrawingContext();
    // The idle time before the drawing context goes: RELEASE_AFTER_MS unless changed (tests
    // shorten it); it applies from the next frame on.
    static void setReleaseDelay(int milliseconds);

    // Draws a frame now and returns it (opaque, top row first); null without GL.
    QImage grabFramebuffer();

    // Makes the shared context current with this widget's framebuffer bound, its state set
    // up and its projection applied; false without GL. doneCurrent releases it.
    bool makeCurrent();
    void doneCurrent();

    // With the context current: a texture of the image, loaded once by `upload` (into the
    // bound 2D texture) and shared with every widget that asks for an equal image, with linear
    // filtering; it lives as long as the context and must not be deleted. 0 for a null image.
    GLuint sharedTexture(const QImage& image, const std::function<void(const QImage&)>& upload);

protected:
    // Once per widget, the context current: textures and other objects of its own.
    virtual void initializeGL() {}
    // Before each frame: the fixed-function state this widget draws with, as the context
    // is shared with other widgets.
    virtual void setUpGLState() {}
    // Before each frame: viewport and projection for the widget's size in pixels.
    virtual void resizeGL(int width, int height);
    virtual void paintGL() {}

    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // A widget the user reads and scrolls keeps the drawing context while it is shown, so
    // that no scroll waits for the set-up; the idle time counts from when it is hidden.
    void setKeepsContextWhileShown(bool keeps);

private:
    struct SharedContext_t;

    // The idle timer's end: lets the drawing context go unless a frame came since.
    static void releaseIfIdle();

    // One frame into the framebuffer, read back into `frame`.
    void renderFrame();

    std::shared_ptr<SharedContext_t> shared;
    QOpenGLFramebufferObject* framebuffer = nullptr;  // the shared one of this size, bound
    bool initialized = false;                         // initializeGL has run
    bool framesDrawn = false;                         // the first frame has been drawn
    QImage frame;                                     // the last frame drawn
};
