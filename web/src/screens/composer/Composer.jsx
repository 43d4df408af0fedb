import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { compressImage, sendMessage, sendTyping, uploadBlob } from '../../api.js';
import { FILE_LIMIT, fileExtension, fileSizeLabel, messagePreview } from '../../shared/format.js';
import { failureDetail, failureText } from '../../shared/failure.js';
import EmojiPanel from './EmojiPanel.jsx';
import PlusPanel from './PlusPanel.jsx';
import TextSheet from './TextSheet.jsx';
import UserText from '../../shared/UserText.jsx';
import { signedInCheck } from '../../shared/signIns.js';
import { createTypingNotifier } from './typingNotifier.js';
import { startRecording } from './voiceRecorder.js';

const BOX_MAX_PX = 110;
const LOCATE_TIMEOUT_MS = 6000;

// Failed texts whose composer had closed before their failure answered (the conversation was
// left meanwhile). The next composer opened in the same sign-in puts them back in its box, as it
// would have done had it stayed open, so that leaving a conversation never loses a text.
const unreturned = [];

// Sends a location or a chain message; these carry no quote and never the burn flag. A failed
// send never loses what was typed for it: `giveBack` opens its sheet again with the text. A
// failure that answers after a sign-out is dropped.
export async function sendPlain(convId, content, kind, t, { replyTo, giveBack } = {}) {
  const stillSignedIn = signedInCheck();
  try {
    await sendMessage(convId, content, { kind, replyTo });
  } catch (error) {
    if (!stillSignedIn()) return;
    if (giveBack) giveBack();
    window.alert(failureText(error, t('moments.opFail')));
  }
}

function ReplyBar({ quote, senderLabel, onClear }) {
  const { t } = useTranslation();
  return (
    <div className="reply-bar">
      <div className="reply-preview">
        <UserText as="b" text={senderLabel(quote.sender_id)} /> <UserText text={messagePreview(quote, t)} />
      </div>
      <button className="reply-close" onClick={onClear}>
        ✕
      </button>
    </div>
  );
}

// The writing side of the conversation view. Its state outlives a switch to another
// conversation (the draft, the burn switch and open panels carry over); the quote belongs to
// the view, which clears it on every switch.
export default function Composer({ convId, quote, setQuote, senderLabel, inputRef, onPolish }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState('');
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [plusOpen, setPlusOpen] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [burn, setBurn] = useState(false);
  const [busy, setBusy] = useState('');
  const [recording, setRecording] = useState(false);
  // The text an open sheet starts with; null while it is closed.
  const [placeSheet, setPlaceSheet] = useState(null);
  const [topicSheet, setTopicSheet] = useState(null);

  const convRef = useRef(convId);
  convRef.current = convId;
  const quoteRef = useRef(quote);
  quoteRef.current = quote;
  const burnRef = useRef(burn);
  burnRef.current = burn;
  // Each text's send starts at once, and the native side posts a conversation's texts in the
  // order they were sent. Their failures are taken in that order too, so that failed texts come
  // back in the order they were typed, whichever answer arrives first.
  const failures = useRef(Promise.resolve());
  // The failed texts already put back at the top of the box, while the box still starts with
  // them untouched: a later failure joins them there, so they stay in the order they were sent.
  const returned = useRef('');
  const recorder = useRef(null);
  const shownHeight = useRef({ text: '', fits: true });

  const notice = useMemo(
    () => createTypingNotifier(() => sendTyping(convRef.current).catch(() => {})),
    [],
  );
  // The box is not controlled by the draft: a render that lands while a key's events are still
  // being handled (an answer of the store arriving in between) would write the text before the
  // key back into the box, and the key would be lost. The box holds the text; the draft follows.
  const putDraft = (text) => {
    const box = inputRef.current;
    if (box && box.value !== text) box.value = text;
    setDraft(text);
  };
  const notifyTyping = (text) => {
    putDraft(text);
    notice();
  };

  useLayoutEffect(() => {
    const box = inputRef.current;
    if (!box) return;
    if (expanded) {
      box.style.height = '';
      shownHeight.current = { text: '', fits: false };
      return;
    }
    // Text typed at the end of a box it still fits needs no new height. Asking the box for its
    // natural height resizes the whole pane, which costs a layout of the list for every key.
    const last = shownHeight.current;
    if (last.fits && draft.startsWith(last.text) && box.scrollHeight <= box.clientHeight) {
      shownHeight.current = { text: draft, fits: true };
      return;
    }
    box.style.height = 'auto';
    const natural = box.scrollHeight;
    box.style.height = `${Math.min(natural, BOX_MAX_PX)}px`;
    shownHeight.current = { text: draft, fits: natural <= BOX_MAX_PX };
  }, [draft, emojiOpen, expanded, inputRef]);

  // A recording that outlives the view would keep the microphone open.
  // Closing the conversation ends a running recording unsent: only the button sends it.
  useEffect(
    () => () => {
      const running = recorder.current;
      if (!running) return;
      running.discarded = true;
      running.stop();
    },
    [],
  );

  // Texts that failed while no composer was open come back when this one opens; those that fail
  // later come back while it is open.
  useEffect(() => {
    for (const { text, burning, stillSignedIn } of unreturned.splice(0)) {
      if (!stillSignedIn()) continue;
      putBack(text);
      if (burning) setBurn(true);
    }
  }, []);

  // A failed text comes back on a line of its own, after the failed texts before it and above
  // whatever was typed since; the caret keeps its place in what was typed.
  function putBack(text) {
    const box = inputRef.current;
    if (!box) return;
    const typed = box.value;
    const top = returned.current;
    const joined = top !== '' && (typed === top || typed.startsWith(`${top}\n`));
    const head = joined ? `${top}\n${text}` : text;
    const since = joined ? typed.slice(top.length + 1) : typed;
    const fromEnd = typed.length - box.selectionEnd;
    const next = since === '' ? head : `${head}\n${since}`;
    returned.current = head;
    putDraft(next);
    const caret = Math.max(0, next.length - fromEnd);
    box.setSelectionRange(caret, caret);
  }

  function sendDraft() {
    const text = (inputRef.current ? inputRef.current.value : draft).trim();
    if (text === '') return;
    const conv = convId;
    const quoted = quoteRef.current;
    const burning = burnRef.current;
    putDraft('');
    returned.current = '';
    setEmojiOpen(false);
    setPlusOpen(false);
    setBurn(false);
    setQuote(null);
    const stillSignedIn = signedInCheck();
    // Its outcome at once, so that a failure answering before its turn is not left unhandled.
    const failure = sendMessage(conv, text, { replyTo: quoted ? quoted.id : undefined, burn: burning ? true : undefined }).then(
      () => null,
      (error) => ({ error }),
    );
    failures.current = failures.current
      .then(() => failure)
      .then((failed) => {
        // After a sign-out the text is nobody's on this screen.
        if (!failed || !stillSignedIn()) return;
        if (!inputRef.current) {
          unreturned.push({ text, burning, stillSignedIn });
          window.alert(failureDetail(failed.error));
          return;
        }
        // The text, its burn switch and its quote come back; nothing typed since is lost.
        putBack(text);
        if (burning) setBurn(true);
        if (convRef.current === conv) setQuote((now) => now ?? quoted);
        window.alert(failureDetail(failed.error));
      });
  }

  async function sendUpload({ file, prepare, kind, ext, content, failText, progress }) {
    const conv = convId;
    const quoted = quote;
    const stillSignedIn = signedInCheck();
    setBusy(progress);
    try {
      const path = await uploadBlob(await prepare(file), kind, ext);
      await sendMessage(conv, content, { kind, mediaUrl: path, replyTo: quoted ? quoted.id : undefined });
      if (convRef.current === conv) setQuote(null);
    } catch (error) {
      if (stillSignedIn()) window.alert(`${failText}: ${failureDetail(error)}`);
    } finally {
      setBusy('');
    }
  }

  function sendImage(file) {
    if (!file) return;
    setPlusOpen(false);
    sendUpload({
      file,
      prepare: compressImage,
      kind: 'image',
      content: t('chat.imageTag'),
      failText: t('chat.imgFail'),
      progress: t('chat.imgProcessing'),
    });
  }

  function sendFile(file) {
    if (!file) return;
    setPlusOpen(false);
    if (file.size > FILE_LIMIT) {
      window.alert(t('chat.fileTooBig'));
      return;
    }
    sendUpload({
      file,
      prepare: (f) => f,
      kind: 'file',
      ext: fileExtension(file.name),
      content: `${file.name} · ${fileSizeLabel(file.size)}`,
      failText: t('chat.fileFail'),
      progress: t('chat.fileUploading'),
    });
  }

  async function toggleVoiceRecording() {
    if (recorder.current) {
      recorder.current.stop();
      return;
    }
    let recording;
    try {
      recording = await startRecording();
    } catch {
      window.alert(t('chat.micDenied'));
      return;
    }
    recorder.current = recording;
    setRecording(true);
    const conv = convId;
    const quoted = quote;
    const { seconds, blob } = await recording.stopped;
    recorder.current = null;
    setRecording(false);
    if (recording.discarded || seconds < 1) return;
    // An empty recording would be a voice message nobody can play.
    if (blob.size === 0) {
      window.alert(t('chat.voiceFail'));
      return;
    }
    const stillSignedIn = signedInCheck();
    setBusy(t('chat.voiceSending'));
    try {
      const path = await uploadBlob(blob, 'voice');
      await sendMessage(conv, String(seconds), { kind: 'voice', mediaUrl: path, replyTo: quoted ? quoted.id : undefined });
      if (convRef.current === conv) setQuote(null);
    } catch (error) {
      if (stillSignedIn()) window.alert(`${t('chat.voiceFail')}: ${failureDetail(error)}`);
    } finally {
      setBusy('');
    }
  }

  function sendLocation() {
    setPlusOpen(false);
    if (!navigator.geolocation) {
      setPlaceSheet('');
      return;
    }
    const conv = convId;
    setBusy(t('chat.locating'));
    navigator.geolocation.getCurrentPosition(
      async (position) => {
        const { latitude: lat, longitude: lng } = position.coords;
        await sendPlain(conv, JSON.stringify({ label: t('chat.myLoc'), lat, lng }), 'location', t);
        setBusy('');
      },
      () => {
        setBusy('');
        setPlaceSheet('');
      },
      { timeout: LOCATE_TIMEOUT_MS },
    );
  }

  const hasText = draft.trim() !== '';
  let boxClass = 'chat-input-box';
  if (expanded) boxClass += ' expanded';
  return (
    <>
      {busy && <div className="busy-bar">{busy}</div>}
      {quote && <ReplyBar quote={quote} senderLabel={senderLabel} onClear={() => setQuote(null)} />}
      {emojiOpen && <EmojiPanel onPick={(emoji) => notifyTyping((inputRef.current ? inputRef.current.value : draft) + emoji)} />}
      {plusOpen && (
        <PlusPanel
          burn={burn}
          onImage={sendImage}
          onFile={sendFile}
          onLocation={sendLocation}
          onChain={() => {
            setPlusOpen(false);
            setTopicSheet('');
          }}
          onToggleBurn={() => setBurn((on) => !on)}
        />
      )}
      <div className="chat-input">
        <button className={recording ? 'mic rec' : 'mic'} aria-label="voice" onClick={toggleVoiceRecording}>
          🎤
        </button>
        <textarea
          ref={inputRef}
          className={boxClass}
          rows={1}
          disabled={recording}
          placeholder={recording ? t('chat.recording') : t('chat.inputPh')}
          onChange={(e) => notifyTyping(e.target.value)}
          onKeyDown={(e) => {
            // Enter while an input method is composing confirms the composition, not the message.
            if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
            e.preventDefault();
            sendDraft();
          }}
        />
        <button
          className="emoji-btn"
          aria-label="emoji"
          onClick={() => {
            setEmojiOpen((open) => !open);
            setPlusOpen(false);
          }}
        >
          😊
        </button>
        <button className={expanded ? 'emoji-btn on' : 'emoji-btn'} aria-label="expand" onClick={() => setExpanded((x) => !x)}>
          ⤢
        </button>
        {hasText && onPolish && (
          <button className="emoji-btn ai-spark" aria-label="ai" onClick={() => onPolish(draft, notifyTyping)}>
            ✨
          </button>
        )}
        {hasText ? (
          <button className="send" onClick={sendDraft}>
            {t('chat.send')}
          </button>
        ) : (
          <button
            className="plus-btn"
            aria-label="more"
            onClick={() => {
              setPlusOpen((open) => !open);
              setEmojiOpen(false);
            }}
          >
            ＋
          </button>
        )}
      </div>
      {placeSheet !== null && (
        <TextSheet
          title={t('chat.locManual')}
          maxLength={40}
          initialText={placeSheet}
          actionText={t('chat.send')}
          onClose={() => setPlaceSheet(null)}
          onAction={(label) => {
            setPlaceSheet(null);
            sendPlain(convId, JSON.stringify({ label, lat: null, lng: null }), 'location', t, {
              giveBack: () => setPlaceSheet((open) => open ?? label),
            });
          }}
        />
      )}
      {topicSheet !== null && (
        <TextSheet
          title={t('chat.chainTitle')}
          maxLength={40}
          initialText={topicSheet}
          actionText={t('chat.send')}
          onClose={() => setTopicSheet(null)}
          onAction={(topic) => {
            setTopicSheet(null);
            sendPlain(convId, topic, 'chain', t, { giveBack: () => setTopicSheet((open) => open ?? topic) });
          }}
        />
      )}
    </>
  );
}
