// The text of the alert details page, drawn in OpenGL and typed out one character every 20 ms
// by the animation manager; a click or a key on it shows the rest at once. Its height follows
// the text (heightForWidth), so a scroll area around it scrolls only a text that does not fit.
// Built and used on the GUI thread by AlertDetailsPanel.
#pragma once

#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "gauges/GLFrameWidget.h"

class QAbstractScrollArea;

namespace vpcore {
class AnimationObject;
}

class AlertGLTextArea : public GLFrameWidget {
public:
    static constexpr float STEP_MS = 20.0f;
    static constexpr int MARGIN = 8;  // pixels left of the text, right of it and below it

    AlertGLTextArea(QWidget* parent, const std::string& text);
    // Leaves the animation manager before the animation goes.
    ~AlertGLTextArea() override;

    // Replaces the text. restartReveal types it out from the first character; otherwise it
    // goes on from the length of the previous text, so only what lies beyond that types out.
    void setText(const std::string& text, bool restartReveal);
    // The added part types itself out.
    void appendText(const std::string& more);

    // One reveal step: one more character shown.
    void animationStep();
    // The whole text shown at once, the typing ended.
    void revealAll();
    // Whether text remains to be typed out.
    bool isRevealing() const { return revealing; }
    void repaintStep();
    // Each frame of the animation manager: a step for every whole STEP_MS since the previous
    // frame, then the repaint if the shown text has changed.
    void onAnimationFrame();

    const std::string& text() const { return fullText; }
    // The part of the text drawn now.
    const std::string& shownText() const { return shown; }
    // That part as it is drawn: its lines broken again where they are longer than the
    // columns the widget shows (the width of its scroll area's viewport, if it is in one).
    std::string drawnText() const;
    int shownColumns() const;

    // The height that shows the whole text when the widget is width pixels wide.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void setUpGLState() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    // Any key while the text types out shows it whole; other keys go on to the scroll area.
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The text area is on the animation clock only while text remains to be typed out, so an
    // idle program does not wake sixty times a second.
    void startReveal();
    // Breaks the lines of the text to the shown columns, if the text or the columns changed.
    void updateLineBreaks() const;
    // Leaves the animation clock once the whole text is drawn.
    void stopRevealWhenDone();
    // The text's lines broken to columns: the broken text and, per character of the text, the
    // length of broken that shows it.
    static void breakLines(const std::string& text, int columns, std::string& broken,
                           std::vector<std::size_t>& brokenLength);
    static int columnsFor(int width);
    // The scroll area whose viewport holds the widget, else null.
    QAbstractScrollArea* scrollArea() const;
    // The text changed: the scroll area around asks for the height again.
    void textChanged();

    std::string fullText;
    std::string shown;
    std::string painted;           // the text the last paint drew
    unsigned int revealCount = 0;  // characters of fullText shown
    std::unique_ptr<vpcore::AnimationObject> animation;
    // Frames come every 16 ms, shorter than a step: the time left over from each frame is
    // kept here for the next, or the reveal would only move on late frames.
    QElapsedTimer frameClock;
    qint64 unusedMs = 0;
    bool revealing = false;  // registered with the animation manager
    // The text with its lines broken to brokenColumns; brokenLength[n] is the length of
    // broken that shows the first n characters of fullText. Empty when out of date.
    mutable std::string broken;
    mutable std::vector<std::size_t> brokenLength;
    mutable int brokenColumns = 0;
};
