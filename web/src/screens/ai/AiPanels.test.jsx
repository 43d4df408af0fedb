import { describe, it, expect, beforeEach, vi } from 'vitest';
import { act, render, screen, fireEvent, waitFor } from '@testing-library/react';
import AiSettingsSheet from './AiSettingsSheet.jsx';
import AiChatPanel from './AiChatPanel.jsx';
import useAiActions from './useAiActions.jsx';
import { i18n } from '../../i18n/index.js';
import { installFakeHost } from '../../test/fakeHost.js';

const VIEW = { provider: 'deepseek', base_url: 'https://api.deepseek.com', model: '', has_key: true };
let host;
beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  window.confirm = vi.fn(() => true);
  host = installFakeHost({
    ai_config_get: VIEW,
    ai_config_set: ({ cfg }) => ({ ...VIEW, ...cfg, api_key: undefined, has_key: cfg.api_key !== '' }),
    ai_models: ['b-model', 'a-model'],
  });
});

const t = i18n.t.bind(i18n);

describe('AiSettingsSheet', () => {
  it('loads the stored settings and sends the key only when one was typed', async () => {
    render(<AiSettingsSheet onClose={() => {}} />);
    await waitFor(() => expect(document.querySelector('select').value).toBe('deepseek'));
    fireEvent.click(screen.getByText(t('ai.save')));
    await screen.findByText(t('ai.saved'));
    fireEvent.change(document.querySelector('input[type=password]'), { target: { value: '  sk-1  ' } });
    fireEvent.click(screen.getByText(t('ai.save')));
    await waitFor(() => expect(host.callsOf('ai_config_set')).toHaveLength(2));
    const [first, second] = host.callsOf('ai_config_set').map((c) => c.args.cfg);
    expect(first).toEqual({ provider: 'deepseek', base_url: 'https://api.deepseek.com', model: '' });
    expect(second.api_key).toBe('sk-1');
    await waitFor(() => expect(document.querySelector('input[type=password]').value).toBe(''));
  });

  it('a load that answers after the user began typing keeps what was typed', async () => {
    let answerLoad;
    host.answer('ai_config_get', () => new Promise((resolve) => (answerLoad = resolve)));
    render(<AiSettingsSheet onClose={() => {}} />);
    const base = screen.getByPlaceholderText('https://api.openai.com/v1');
    fireEvent.change(base, { target: { value: 'http://127.0.0.1:9/v1' } });
    await act(async () => answerLoad({ ...VIEW, model: 'stored-model' }));
    expect(base.value).toBe('http://127.0.0.1:9/v1');
    expect(document.querySelector('select').value).toBe('deepseek');
    expect(screen.getByPlaceholderText(t('ai.modelPh')).value).toBe('stored-model');
    expect(screen.getByPlaceholderText(t('ai.keySavedHint'))).toBeTruthy();
  });

  it('choosing custom empties the base; fetched models fill an empty model field with the first', async () => {
    render(<AiSettingsSheet onClose={() => {}} />);
    await waitFor(() => expect(document.querySelector('select').value).toBe('deepseek'));
    fireEvent.change(document.querySelector('select'), { target: { value: 'custom' } });
    const base = screen.getByPlaceholderText('https://api.openai.com/v1');
    expect(base.value).toBe('');
    fireEvent.click(screen.getByText(t('ai.fetchModels')));
    await screen.findByText(t('ai.modelsFetched'));
    expect(screen.getByPlaceholderText(t('ai.modelPh')).value).toBe('b-model');
    expect([...document.querySelectorAll('#ai-model-list option')].map((o) => o.value)).toEqual(['b-model', 'a-model']);
  });

  it('shows a test reply cut to 80 characters, and a provider error body as text', async () => {
    host.answer('ai_test', { text: 'x'.repeat(100), model: 'm', usage: {}, ms: 1 });
    render(<AiSettingsSheet onClose={() => {}} />);
    fireEvent.click(await screen.findByText(t('ai.test')));
    expect((await screen.findByText(/^Connection works/)).textContent).toBe(`${t('ai.testOk')} ${'x'.repeat(80)}`);
    host.reject('ai_test', { code: 'key_invalid', detail: '<h1>bad key</h1>' });
    fireEvent.click(screen.getByText(t('ai.test')));
    expect((await screen.findByText('<h1>bad key</h1>')).className).toBe('ai-err');
    expect(document.querySelector('.ai-err h1')).toBeNull();
    host.reject('ai_test', { code: 'no_key', detail: '' });
    fireEvent.click(screen.getByText(t('ai.test')));
    await screen.findByText(t('ai.errGeneric'));
  });
});

describe('AiChatPanel', () => {
  it('streams only its own deltas and shows the question and the answer once each', async () => {
    let finish;
    host.answer('ai_chat', () => new Promise((resolve) => (finish = resolve)));
    render(<AiChatPanel title="T" seed={[{ role: 'user', content: 'seed text' }]} onClose={() => {}} />);
    const input = screen.getByPlaceholderText(t('ai.inputPh'));
    const send = screen.getByText(t('common.send'));
    expect(send.disabled).toBe(true);
    fireEvent.change(input, { target: { value: 'go' } });
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    expect(host.callsOf('ai_chat')).toHaveLength(0);
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(host.callsOf('ai_chat')).toHaveLength(1));
    const { messages, token } = host.callsOf('ai_chat')[0].args;
    expect(messages).toEqual([
      { role: 'user', content: 'seed text' },
      { role: 'user', content: 'go' },
    ]);
    await act(async () => {
      host.emit('ai-delta', { token: 'someone-else', text: 'NO' });
      host.emit('ai-delta', { token, text: '<i>par' });
      host.emit('ai-delta', { token, text: 'tial</i>' });
    });
    expect(document.querySelector('.ai-msg.ai').textContent).toBe('<i>partial</i>');
    await act(async () => finish({ text: '<i>partial</i>' }));
    expect([...document.querySelectorAll('.ai-msg')].map((n) => n.textContent)).toEqual(['seed text', 'go', '<i>partial</i>']);
    expect(screen.getByText(t('ai.copy'))).toBeTruthy();
  });
});

function Actions({ props, expose }) {
  const ai = useAiActions({ t, ...props });
  expose.current = ai;
  return ai.layers;
}

describe('assistant actions', () => {
  const many = Array.from({ length: 30 }, (_, i) => ({ id: i + 1, sender_id: 'a', type: 'text', content: `m${i + 1}` }));
  const setup = (props) => {
    const expose = { current: null };
    render(<Actions props={{ messages: many, senderLabel: () => 'A', isGroup: false, unread: 0, ...props }} expose={expose} />);
    return expose;
  };

  it('summarises the last ten messages for no unread, asking a group once', async () => {
    host.answer('ai_config_get', { ...VIEW, model: 'm' });
    const ai = setup({ isGroup: true });
    await act(() => ai.current.summarizeUnread());
    const seed = document.querySelector('.ai-msg.me').textContent;
    expect(seed.startsWith(`${t('ai.sysSummarize')}\n\n`)).toBe(true);
    expect(seed.split('\n').slice(2)).toEqual(many.slice(20).map((m) => `A: ${m.content}`));
    expect(window.confirm).toHaveBeenCalledTimes(1);
    expect(host.kv.ai_group_notice_seen).toBe('1');
    fireEvent.click(screen.getByLabelText('back'));
    await act(() => ai.current.summarizeConversation());
    expect(window.confirm).toHaveBeenCalledTimes(1);
  });

  it('opens the settings instead without a model; explains only the first 4,000 characters', async () => {
    const ai = setup();
    await act(() => ai.current.explainMessage({ content: 'y'.repeat(5000) }));
    expect(document.querySelector('select')).toBeTruthy();
    expect(document.querySelector('.ai-msg')).toBeNull();
    fireEvent.click(screen.getByLabelText('back'));
    host.answer('ai_config_get', { ...VIEW, model: 'm' });
    await act(() => ai.current.explainMessage({ content: 'y'.repeat(5000) }));
    expect(document.querySelector('.ai-msg.me').textContent).toBe(`${t('ai.sysExplain')}\n\n${'y'.repeat(4000)}`);
  });

  it('polishes the trimmed draft and puts the answer back through the apply callback', async () => {
    host.answer('ai_config_get', { ...VIEW, model: 'm' });
    host.answer('ai_chat', { text: 'Polished.' });
    const apply = vi.fn();
    const ai = setup();
    await act(() => ai.current.polishDraft('   ', apply));
    expect(document.querySelector('.ai-layer')).toBeNull();
    await act(() => ai.current.polishDraft('  rough words ', apply));
    expect(document.querySelector('.ai-msg.me').textContent).toBe(`${t('ai.sysPolish')}\n\nrough words`);
    fireEvent.change(screen.getByPlaceholderText(t('ai.inputPh')), { target: { value: 'please' } });
    fireEvent.click(screen.getByText(t('common.send')));
    fireEvent.click(await screen.findByText(t('ai.useIt')));
    expect(apply).toHaveBeenCalledWith('Polished.');
    expect(document.querySelector('.ai-layer')).toBeNull();
  });
});
