#pragma once

#include <QString>

#include <memory>

namespace editor {

/// What the editor asks of a speech engine. The desktop's engine may be missing: then the
/// synthesizer is not available, says nothing and is never speaking.
class EdSpeechSynthesizer
{
public:
    virtual ~EdSpeechSynthesizer() = default;

    /// Whether an engine is there to speak.
    virtual bool isAvailable() const = 0;
    virtual bool isSpeaking() const = 0;
    /// Starts speaking the text; speech already under way is replaced.
    virtual void speak(const QString &text) = 0;
    /// Ends the speech under way, at the next word where the engine can.
    virtual void stopSpeaking() = 0;

    /// The desktop's engine, through QTextToSpeech.
    static std::unique_ptr<EdSpeechSynthesizer> makeSystemSynthesizer();
};

} // namespace editor
