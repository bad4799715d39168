// Speech through QTextToSpeech, which may find no engine installed.

#include "text/editor/EdSpeechSynthesizer.h"

#include <QTextToSpeech>

namespace editor {

namespace {

class EdTextToSpeechSynthesizer final : public EdSpeechSynthesizer
{
public:
    EdTextToSpeechSynthesizer()
    {
        // Without an engine plugin QTextToSpeech has nothing to drive: none is made, and the
        // commands that would speak are disabled.
        if (!QTextToSpeech::availableEngines().isEmpty())
            m_speech = std::make_unique<QTextToSpeech>();
    }

    bool isAvailable() const override
    {
        return m_speech && m_speech->state() != QTextToSpeech::Error;
    }
    bool isSpeaking() const override
    {
        return m_speech && m_speech->state() == QTextToSpeech::Speaking;
    }
    void speak(const QString &text) override
    {
        if (isAvailable())
            m_speech->say(text);
    }
    void stopSpeaking() override
    {
        if (m_speech)
            m_speech->stop(QTextToSpeech::BoundaryHint::Word);
    }

private:
    std::unique_ptr<QTextToSpeech> m_speech;
};

} // namespace

std::unique_ptr<EdSpeechSynthesizer> EdSpeechSynthesizer::makeSystemSynthesizer()
{
    return std::make_unique<EdTextToSpeechSynthesizer>();
}

} // namespace editor
