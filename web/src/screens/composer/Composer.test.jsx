import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { i18n } from '../../i18n/index.js';
import { installFakeFetch, installFakeHost } from '../../test/fakeHost.js';
import ChatView from '../chat/ChatView.jsx';
import { endSignIn } from '../../shared/signIns.js';

vi.mock('../../service/compressImage.js', () => ({ compressImage: async (file) => file }));

const ME = { id: 'me', username: 'ann', nickname: 'Ann' };
const NOW = new Date('2026-06-01T10:00:00Z');
const recent = (secondsAgo) => new Date(NOW.getTime() - secondsAgo * 1000).toISOString();
const row = (id, extra = {}) => ({ id, conversation_id: 'c1', sender_id: 'bob', type: 'text', content: `m${id}`, created_at: recent(5), ...extra });

const flush = async () => {
  for (let i = 0; i < 4; i++) await act(() => vi.advanceTimersByTimeAsync(0));
};

let host;
let requests;
function setup({ stored = [], ...answers } = {}) {
  host = installFakeHost({
    local_messages: () => stored,
    local_conv_members: [],
    local_friends: [],
    local_conversations: [
      { id: 'c1', name: 'Bob' },
      { id: 'c2', name: 'Team' },
    ],
    get_cached_media: null,
    send_message: ({ content }) => ({ id: 99, content }),
    ...answers,
  });
}
async function open(extra = {}) {
  const view = render(
    <ChatView convId="c1" convName="Bob" convType="single" memberCount={0} me={ME} onBack={vi.fn()} onConvsChanged={vi.fn()} onOpenProfile={vi.fn()} {...extra} />,
  );
  await flush();
  return view;
}
const box = () => screen.getByPlaceholderText('Type a message…');
const type = (text) => fireEvent.change(box(), { target: { value: text } });
const enter = (shiftKey = false) => fireEvent.keyDown(box(), { key: 'Enter', shiftKey });
const sends = () => host.callsOf('send_message').map((c) => c.args);
const uploads = () => requests.filter((r) => r.path.startsWith('/api/files'));
const openPlus = () => fireEvent.click(screen.getByLabelText('more'));
const choose = (index, file) => {
  const input = document.querySelectorAll('.plus-grid input[type=file]')[index];
  fireEvent.change(input, { target: { files: [file] } });
};
const sized = (name, size) => {
  const file = new File(['x'], name);
  Object.defineProperty(file, 'size', { value: size });
  return file;
};

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  window.alert = vi.fn();
  requests = installFakeFetch((r) => (r.path.startsWith('/api/files') ? { body: '{"url":"/uploads/new.bin"}' } : {}));
  await i18n.changeLanguage('en-US');
});
afterEach(() => vi.useRealTimers());

describe('writing', () => {
  it('sends the trimmed draft on Enter and breaks the line on Shift+Enter', async () => {
    setup();
    await open();
    type('  hello  ');
    enter(true);
    expect(sends()).toEqual([]);
    enter();
    await flush();
    expect(sends()).toEqual([{ convId: 'c1', content: 'hello', kind: null, mediaUrl: null, replyTo: null, burn: null }]);
    expect(box().value).toBe('');
  });

  // A key's text is in the box before its input event is handled; a redraw of the view in
  // between (an answer of the store arriving) must not put the old text back.
  it('keeps a key whose input event follows a redraw of the view', async () => {
    setup();
    const view = await open();
    const field = box();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, 'h');
    view.rerender(
      <ChatView convId="c1" convName="Bob" convType="single" memberCount={2} me={ME} onBack={vi.fn()} onConvsChanged={vi.fn()} onOpenProfile={vi.fn()} />,
    );
    fireEvent.input(field);
    enter();
    await flush();
    expect(sends().map((s) => s.content)).toEqual(['h']);
  });

  // The native side keeps a conversation's sends in order; a text waits for nothing in the page,
  // where a kill would lose it.
  it('starts the send of a line typed while the one before is on its way at once, in order', async () => {
    const answers = [];
    setup({ send_message: ({ content }) => new Promise((resolve) => answers.push(() => resolve({ id: 99, content }))) });
    await open();
    type('first');
    enter();
    type('second');
    enter();
    expect(sends().map((s) => s.content)).toEqual(['first', 'second']);
    type('third, still typing');
    await flush();
    expect(document.querySelector('.chat-input .send').disabled).toBe(false);
    answers.shift()();
    answers.shift()();
    await flush();
    expect(sends().map((s) => s.content)).toEqual(['first', 'second']);
    expect(box().value).toBe('third, still typing');
  });

  it('sends nothing for a draft of blanks and keeps the blanks', async () => {
    setup();
    await open();
    type('   ');
    enter();
    await flush();
    expect(sends()).toEqual([]);
    expect(box().value).toBe('   ');
  });

  it('sends one typing notice for ten characters typed within a second', async () => {
    setup();
    await open();
    for (let i = 1; i <= 10; i++) {
      type('x'.repeat(i));
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(host.callsOf('send_typing')).toEqual([{ name: 'send_typing', args: { convId: 'c1' } }]);
    await act(() => vi.advanceTimersByTimeAsync(1100));
    type('more');
    expect(host.callsOf('send_typing')).toHaveLength(2);
  });

  it('adds emoji to the draft and keeps the panel open', async () => {
    setup();
    await open();
    type('hi ');
    fireEvent.click(screen.getByLabelText('emoji'));
    fireEvent.click(screen.getByText('👍'));
    fireEvent.click(screen.getByText('❤️'));
    expect(box().value).toBe('hi 👍❤️');
    expect(document.querySelector('.emoji-panel').children).toHaveLength(77);
  });

  it('puts a failed text back with its burn switch and quote, and says why', async () => {
    setup({ stored: [row(7, { content: 'quoted one' })] });
    host.reject('send_message', '发送失败: 400 Bad Request');
    await open();
    fireEvent.contextMenu(document.querySelector('[data-mid="7"]'), { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByText('Quote'));
    openPlus();
    fireEvent.click(screen.getByText('Burn after reading'));
    type('secret');
    enter();
    await flush();
    expect(sends()[0]).toMatchObject({ content: 'secret', replyTo: 7, burn: true });
    expect(window.alert).toHaveBeenCalledWith('发送失败: 400 Bad Request');
    expect(box().value).toBe('secret');
    expect(document.querySelector('.reply-bar').textContent).toContain('quoted one');
    host.answer('send_message', { id: 100 });
    enter();
    await flush();
    expect(sends()[1]).toMatchObject({ content: 'secret', replyTo: 7, burn: true });
  });

  it('keeps the burn switch through a picture and clears it with the next text', async () => {
    setup();
    await open();
    openPlus();
    fireEvent.click(screen.getByText('Burn after reading'));
    choose(0, new File(['png'], 'p.png', { type: 'image/png' }));
    await flush();
    expect(sends()[0]).toMatchObject({ kind: 'image', mediaUrl: '/uploads/new.bin', content: '[Image]', burn: null });
    type('now burn');
    enter();
    await flush();
    expect(sends()[1]).toMatchObject({ content: 'now burn', burn: true });
    type('plain');
    enter();
    await flush();
    expect(sends()[2]).toMatchObject({ content: 'plain', burn: null });
  });
});

// Each send is answered by hand: `answers` holds, in order, one settle function per send.
describe('failed texts', () => {
  let answers;
  beforeEach(() => {
    answers = [];
    setup({
      send_message: ({ content }) =>
        new Promise((resolve, reject) => answers.push((ok) => (ok ? resolve({ id: 99, content }) : reject('发送失败: 400 Bad Request')))),
    });
  });
  const settle = async (...outcomes) => {
    for (const ok of outcomes) {
      await flush();
      answers.shift()(ok);
      await flush();
    }
  };
  const send = (text) => {
    type(text);
    enter();
  };

  it.each([
    ['two sends that fail in a row', ['first', 'second'], [false, false], '', 'first\nsecond'],
    ['two failed sends and a line typed meanwhile', ['first', 'second'], [false, false], 'third', 'first\nsecond\nthird'],
    ['a send that fails while the next line is typed', ['again'], [false], 'newer', 'again\nnewer'],
    ['a failure after a success', ['sent', 'lost'], [true, false], 'typing', 'lost\ntyping'],
    ['a success after a failure', ['lost', 'sent'], [false, true], '', 'lost'],
  ])('%s', async (_, lines, outcomes, typedSince, shown) => {
    await open();
    for (const line of lines) send(line);
    if (typedSince) type(typedSince);
    await settle(...outcomes);
    expect(sends().map((s) => s.content)).toEqual(lines);
    expect(box().value).toBe(shown);
    expect(window.alert).toHaveBeenCalledTimes(outcomes.filter((ok) => !ok).length);
  });

  it('puts failed texts back in the order they were sent when the later one answers first', async () => {
    await open();
    send('first');
    send('second');
    await flush();
    answers[1](false);
    await flush();
    expect(box().value).toBe('');
    answers[0](false);
    await flush();
    expect(box().value).toBe('first\nsecond');
    expect(window.alert).toHaveBeenCalledTimes(2);
  });

  it('keeps the caret in the line being typed when a failed text comes back above it', async () => {
    await open();
    send('first');
    type('draft');
    box().setSelectionRange(2, 2);
    await settle(false);
    expect(box().value).toBe('first\ndraft');
    expect(box().selectionStart).toBe('first\n'.length + 2);
  });

  it('puts a later failure above a line that was put back and then edited', async () => {
    await open();
    send('one');
    send('two');
    await settle(false);
    type('one, edited');
    await settle(false);
    expect(box().value).toBe('two\none, edited');
  });

  it.each([
    ['in the next conversation opened', false, 'first\nsecond'],
    ['to nobody after a sign-out', true, ''],
  ])('gives texts that failed after their conversation was closed back %s', async (_, signedOut, shown) => {
    const view = await open();
    send('first');
    send('second');
    view.unmount();
    if (signedOut) endSignIn();
    await settle(false, false);
    await open();
    expect(box().value).toBe(shown);
    expect(window.alert).toHaveBeenCalledTimes(signedOut ? 0 : 2);
  });

  it('leaves the box as it is when a picture fails', async () => {
    requests = installFakeFetch(() => ({ status: 500, body: '{"error":"disk full"}' }));
    await open();
    send('caption');
    openPlus();
    choose(0, new File(['png'], 'p.png', { type: 'image/png' }));
    type('typed while uploading');
    await flush();
    expect(window.alert).toHaveBeenCalledWith('Failed to send image: disk full');
    await settle(false);
    expect(box().value).toBe('caption\ntyped while uploading');
  });
});

describe('files', () => {
  it.each([
    [20971521, false],
    [20971520, true],
  ])('a file of %i bytes is sent: %s', async (size, sent) => {
    setup();
    await open();
    openPlus();
    choose(2, sized('Plan.Final.PDF', size));
    await flush();
    if (!sent) {
      expect(window.alert).toHaveBeenCalledWith('File exceeds the 20MB limit');
      expect(uploads()).toEqual([]);
      return;
    }
    expect(uploads()[0].path).toBe('/api/files?kind=file&ext=pdf');
    expect(sends()[0]).toMatchObject({ kind: 'file', content: 'Plan.Final.PDF · 20.0MB', mediaUrl: '/uploads/new.bin' });
  });

  it('names the file in its failure', async () => {
    setup();
    requests = installFakeFetch(() => ({ status: 413, body: '{"error":"too large"}' }));
    await open();
    openPlus();
    choose(2, sized('a.txt', 10));
    await flush();
    expect(window.alert).toHaveBeenCalledWith('Could not send the file: too large');
    expect(sends()).toEqual([]);
  });
});

describe('voice', () => {
  let recorderType;
  let chunks;
  beforeEach(() => {
    const track = { stop: vi.fn() };
    navigator.mediaDevices = { getUserMedia: vi.fn(async () => ({ getTracks: () => [track] })) };
    globalThis.MediaRecorder = class {
      constructor() {
        this.mimeType = recorderType;
      }
      start() {}
      stop() {
        for (const c of chunks) this.ondataavailable({ data: c });
        this.onstop();
      }
    };
  });
  const record = async (ms) => {
    fireEvent.click(screen.getByLabelText('voice'));
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(ms));
    fireEvent.click(screen.getByLabelText('voice'));
    await flush();
  };

  it('drops a recording still running when the conversation is closed', async () => {
    chunks = [new Blob(['abc'])];
    setup();
    const view = await open();
    fireEvent.click(screen.getByLabelText('voice'));
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    view.unmount();
    await flush();
    expect([uploads(), sends()]).toEqual([[], []]);
  });

  it('uploads the recording labelled with the type the recorder made', async () => {
    recorderType = 'audio/ogg; codecs=opus';
    chunks = [new Blob(['abc'])];
    setup();
    await open();
    await record(1500);
    expect(uploads()[0].path).toBe('/api/files?kind=voice');
    expect(uploads()[0].rawBody.type).toBe('audio/ogg; codecs=opus');
    expect(sends()[0]).toMatchObject({ kind: 'voice', content: '2', mediaUrl: '/uploads/new.bin' });
  });

  it.each([
    ['a recording under a second', 400, [new Blob(['abc'])], null],
    ['an empty recording', 3000, [], 'Failed to send voice'],
  ])('sends nothing for %s', async (_, ms, recorded, alerted) => {
    recorderType = 'audio/mp4';
    chunks = recorded;
    setup();
    await open();
    await record(ms);
    expect(uploads()).toEqual([]);
    expect(sends()).toEqual([]);
    if (alerted) expect(window.alert).toHaveBeenCalledWith(alerted);
    else expect(window.alert).not.toHaveBeenCalled();
  });

  it('says when there is no microphone', async () => {
    navigator.mediaDevices.getUserMedia = vi.fn(async () => {
      throw new Error('NotAllowedError');
    });
    setup();
    await open();
    fireEvent.click(screen.getByLabelText('voice'));
    await flush();
    expect(window.alert).toHaveBeenCalledWith('Microphone unavailable, check permission');
  });
});

describe('locations and chains', () => {
  it('asks for a place name when no position can be had', async () => {
    navigator.geolocation = { getCurrentPosition: (_ok, fail) => fail({ code: 1 }) };
    setup();
    await open();
    openPlus();
    fireEvent.click(screen.getByText('Location'));
    const sheet = document.querySelector('.profile-edit-sheet');
    expect(sheet.textContent).toContain('Location unavailable');
    fireEvent.change(sheet.querySelector('input'), { target: { value: '  Harbour  ' } });
    fireEvent.click(sheet.querySelector('button.ok'));
    await flush();
    expect(sends()[0]).toMatchObject({ kind: 'location', content: '{"label":"Harbour","lat":null,"lng":null}', replyTo: null, burn: null });
  });

  it('adds an entry to a chain with Enter and closes the sheet with Esc', async () => {
    setup({ stored: [row(3, { type: 'chain', content: 'Lunch' })] });
    await open();
    fireEvent.click(screen.getByText(/Join the chain/));
    const field = document.querySelector('.profile-edit-sheet input');
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: 'rice' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(sends().map((s) => [s.kind, s.content])).toEqual([['chain_item', 'rice']]);
    fireEvent.click(screen.getByText(/Join the chain/));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.profile-edit-sheet')).toBeNull();
  });

  // A failed send never loses its text: the sheet it was typed in opens again holding it.
  const fromThePlusPanel = (label) => () => {
    openPlus();
    fireEvent.click(screen.getByText(label));
  };
  it.each([
    ['a place name', fromThePlusPanel('Location'), 'Harbour', 'location'],
    ['a chain topic', fromThePlusPanel('Chain'), 'Lunch?', 'chain'],
    ['a chain entry', () => fireEvent.click(screen.getByText(/Join the chain/)), 'rice', 'chain_item'],
  ])('gives %s back in its sheet when its send fails', async (_, openSheet, typed, kind) => {
    navigator.geolocation = { getCurrentPosition: (_ok, fail) => fail({ code: 1 }) };
    setup({ stored: [row(3, { type: 'chain', content: 'Lunch' })] });
    host.reject('send_message', '发送失败: 400 Bad Request');
    await open();
    openSheet();
    fireEvent.change(document.querySelector('.profile-edit-sheet input'), { target: { value: typed } });
    fireEvent.click(document.querySelector('.profile-edit-sheet button.ok'));
    await flush();
    expect(sends().map((s) => s.kind)).toEqual([kind]);
    expect(window.alert).toHaveBeenCalledWith('Operation failed');
    expect(document.querySelector('.profile-edit-sheet input').value).toBe(typed);
    host.answer('send_message', { id: 100 });
    fireEvent.click(document.querySelector('.profile-edit-sheet button.ok'));
    await flush();
    expect(sends()).toHaveLength(2);
    expect(sends()[1]).toEqual(sends()[0]);
    expect(document.querySelector('.profile-edit-sheet')).toBeNull();
  });

  it('adds an entry to a chain from its card', async () => {
    setup({ stored: [row(3, { type: 'chain', content: 'Lunch' })] });
    await open();
    fireEvent.click(screen.getByText(/Join the chain/));
    const sheet = document.querySelector('.profile-edit-sheet');
    expect(sheet.textContent).toContain('📜 Lunch');
    fireEvent.change(sheet.querySelector('input'), { target: { value: 'noodles' } });
    fireEvent.click(sheet.querySelector('button.ok'));
    await flush();
    expect(sends()[0]).toMatchObject({ kind: 'chain_item', content: 'noodles', replyTo: 3 });
  });
});

describe('message actions', () => {
  const AI = ['🤖 Explain', '🌐 Translate'];
  const menuOf = (id) => {
    fireEvent.contextMenu(document.querySelector(`[data-mid="${id}"]`), { clientX: 10, clientY: 10 });
    return [...document.querySelectorAll('.msg-menu button')].map((b) => b.textContent);
  };

  it.each([
    ['a received message', row(1), ['Copy', 'Quote', '📌 收藏', '➡️ 转发', ...AI]],
    ['an own message 119 s old', row(1, { sender_id: 'me', created_at: recent(119) }), ['Copy', 'Quote', '📌 收藏', '➡️ 转发', ...AI, 'Recall']],
    ['an own message 121 s old', row(1, { sender_id: 'me', created_at: recent(121) }), ['Copy', 'Quote', '📌 收藏', '➡️ 转发', ...AI]],
    ['a pending own message', row(-1, { sender_id: 'me', created_at: recent(1) }), ['Copy', '➡️ 转发', ...AI]],
    ['a poll', row(1, { type: 'poll', content: '4' }), ['Copy', 'Quote', '📌 收藏', ...AI]],
    ['a received burn message still shown', row(1, { burnAfterReading: true }), []],
    ['an own burn message', row(1, { sender_id: 'me', burnAfterReading: true, created_at: recent(5) }), ['Copy', 'Quote', '📌 收藏', '➡️ 转发', ...AI, 'Recall']],
  ])('%s', async (_, message, entries) => {
    setup({ stored: [message] });
    await open();
    expect(menuOf(message.id)).toEqual(entries);
  });

  it('closes the menu and then the picture viewer with Esc', async () => {
    setup({ stored: [row(5, { type: 'image', content: '[图片]', mediaUrl: '/uploads/p.png' })] });
    await open();
    fireEvent.click(document.querySelector('.msg-img'));
    menuOf(5);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect([!!document.querySelector('.msg-menu'), !!document.querySelector('.img-overlay')]).toEqual([false, true]);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('.img-overlay')).toBeNull();
  });

  it('recalls an own message and names a refused recall by its fallback', async () => {
    setup({ stored: [row(4, { sender_id: 'me', created_at: recent(3) })] });
    host.reject('recall_message', 'not yours');
    await open();
    menuOf(4);
    fireEvent.click(screen.getByText('Recall'));
    await flush();
    expect(host.callsOf('recall_message')[0].args).toEqual({ convId: 'c1', msgId: 4 });
    expect(window.alert).toHaveBeenCalledWith('Recall failed');
  });

  it('favourites a message once', async () => {
    const saved = new Set();
    setup({
      stored: [row(5, { type: 'image', content: '[图片]', mediaUrl: '/uploads/p.png' })],
      is_favorited: ({ itemId }) => saved.has(itemId),
      add_favorite: ({ itemId }) => saved.add(itemId) && null,
    });
    await open();
    menuOf(5);
    fireEvent.click(screen.getByText('📌 收藏'));
    await flush();
    menuOf(5);
    fireEvent.click(screen.getByText('📌 收藏'));
    await flush();
    expect(host.callsOf('add_favorite').map((c) => c.args)).toEqual([
      {
        itemType: 'message',
        itemId: 5,
        convId: 'c1',
        snapshot: JSON.stringify({ type: 'image', content: '[图片]', mediaUrl: '/uploads/p.png', createdAt: row(5).created_at }),
        senderName: 'Bob',
      },
    ]);
    expect(window.alert.mock.calls).toEqual([['已收藏'], ['已在收藏中']]);
  });

  it('forwards a picture with its type, media and content unchanged', async () => {
    setup({ stored: [row(6, { type: 'image', content: '[图片]', mediaUrl: '/uploads/p.png' })] });
    await open();
    menuOf(6);
    fireEvent.click(screen.getByText('➡️ 转发'));
    await flush();
    fireEvent.click(screen.getByText('Team'));
    await flush();
    expect(sends()).toEqual([{ convId: 'c2', content: '[图片]', kind: 'image', mediaUrl: '/uploads/p.png', replyTo: null, burn: null }]);
    expect(window.alert).toHaveBeenCalledWith('已转发');
    expect(document.querySelector('.fwd-drawer')).toBeNull();
  });
});
