import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { aiConfigGet, aiConfigSet, aiListModels, aiTest } from '../../bridge/commands.js';
import { AI_DEFAULT_BASE_URL, AI_PROVIDERS, AI_PROVIDER_GROUPS, findProvider } from './providers.js';
import { aiErrorText } from './aiText.js';
import { openExternal } from '../../shared/platform.js';
import useEscape from '../../shared/useEscape.js';

const GROUP_LABEL = { cn: 'ai.groupCN', intl: 'ai.groupINTL', custom: 'ai.groupCUSTOM' };
const TEST_SHOWN = 80;

function ProviderHints({ provider }) {
  const { t } = useTranslation();
  const preset = findProvider(provider);
  const group = preset ? preset.group : '';
  return (
    <>
      {preset?.consoleUrl && (
        <div className="ai-hint">
          <a
            href={preset.consoleUrl}
            target="_blank"
            rel="noreferrer noopener"
            onClick={(e) => {
              e.preventDefault();
              openExternal(preset.consoleUrl);
            }}
          >
            {`${t('ai.applyKey')} ↗`}
          </a>
        </div>
      )}
      {preset?.note === 'noList' && <div className="ai-hint">{t('ai.noListHint')}</div>}
      {preset?.note === 'aggregate' && <div className="ai-hint">{t('ai.aggregateHint')}</div>}
      {group !== 'cn' && group !== 'custom' && <div className="ai-hint">{t('ai.mainlandHint')}</div>}
    </>
  );
}

// A form field that the stored settings fill when they have loaded. The load may answer after
// the user has begun typing; once the user has edited the field, the load leaves it alone, so
// nothing typed is ever replaced.
function useLoadedField(initial) {
  const [value, setValue] = useState(initial);
  const edited = useRef(false);
  const edit = useCallback((next) => {
    edited.current = true;
    setValue(next);
  }, []);
  const load = useCallback((next) => {
    if (!edited.current) setValue(next);
  }, []);
  return [value, edit, load];
}

// The assistant's settings. Fetching models and testing use what is stored, not the unsaved
// form, so a test tells whether the saved settings work.
export default function AiSettingsSheet({ onClose }) {
  useEscape(onClose);
  const { t } = useTranslation();
  const [view, setView] = useState(null);
  const [provider, setProvider, loadProvider] = useLoadedField('custom');
  const [base, setBase, loadBase] = useLoadedField('');
  const [model, setModel, loadModel] = useLoadedField('');
  const [key, setKey] = useState('');
  const [models, setModels] = useState([]);
  const [busy, setBusy] = useState(null);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');

  useEffect(() => {
    let open = true;
    aiConfigGet().then(
      (answer) => {
        if (!open || !answer) return;
        setView(answer);
        loadProvider(answer.provider || 'custom');
        loadBase(answer.base_url || '');
        loadModel(answer.model || '');
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, [loadProvider, loadBase, loadModel]);

  const run = (name, action) => async () => {
    setBusy(name);
    setError('');
    setSuccess('');
    try {
      await action();
    } catch (e) {
      setError(aiErrorText(e, t));
    } finally {
      setBusy(null);
    }
  };

  const choose = (id) => {
    setProvider(id);
    const preset = findProvider(id);
    if (preset) setBase(preset.base);
    setError('');
  };

  const save = run('save', async () => {
    const cfg = { provider, base_url: base, model };
    const typed = key.trim();
    if (typed !== '') cfg.api_key = typed;
    setView(await aiConfigSet(cfg));
    setKey('');
    setSuccess(t('ai.saved'));
  });

  const clearKey = run('clear', async () => {
    setView(await aiConfigSet({ api_key: '' }));
    setSuccess(t('ai.keyCleared'));
  });

  const fetchModels = run('models', async () => {
    const list = (await aiListModels()) || [];
    setModels(list);
    if (list.length > 0 && model === '') setModel(list[0]);
    setSuccess(t('ai.modelsFetched'));
  });

  const test = run('test', async () => {
    const reply = await aiTest();
    setSuccess(`${t('ai.testOk')} ${String(reply?.text ?? '').slice(0, TEST_SHOWN)}`);
  });

  const hasKey = Boolean(view && view.has_key);
  return (
    <div className="ai-layer">
      <div className="page-head ai-head">
        <button className="profile-back" aria-label="back" onClick={onClose}>
          ‹
        </button>
        <span>{`🤖 ${t('ai.title')}`}</span>
      </div>
      <div className="ai-body">
        <label className="ai-field">
          <span>{t('ai.provider')}</span>
          <select value={provider} onChange={(e) => choose(e.target.value)}>
            {AI_PROVIDER_GROUPS.map((group) => (
              <optgroup key={group} label={t(GROUP_LABEL[group])}>
                {AI_PROVIDERS.filter((p) => p.group === group).map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
        <ProviderHints provider={provider} />
        <label className="ai-field">
          <span>{t('ai.baseUrl')}</span>
          <input value={base} placeholder={AI_DEFAULT_BASE_URL} onChange={(e) => setBase(e.target.value)} />
        </label>
        <label className="ai-field">
          <span>{t('ai.apiKey')}</span>
          <input
            type="password"
            autoComplete="off"
            value={key}
            placeholder={hasKey ? t('ai.keySavedHint') : t('ai.apiKeyPh')}
            onChange={(e) => setKey(e.target.value)}
          />
        </label>
        {hasKey && (
          <div className="ai-row">
            <span className="ai-hint">{t('ai.keyPresent')}</span>
            <button className="ai-mini" disabled={busy !== null} onClick={clearKey}>
              {t('ai.keyClear')}
            </button>
          </div>
        )}
        <label className="ai-field">
          <span>{t('ai.model')}</span>
          <input value={model} list="ai-model-list" placeholder={t('ai.modelPh')} onChange={(e) => setModel(e.target.value)} />
          <datalist id="ai-model-list">
            {models.map((m) => (
              <option key={m} value={m} />
            ))}
          </datalist>
        </label>
        <div className="ai-row">
          <button className="ai-mini" disabled={busy !== null} onClick={fetchModels}>
            {busy === 'models' ? t('ai.loading') : t('ai.fetchModels')}
          </button>
        </div>
        <div className="ai-privacy">{`🔒 ${t('ai.privacy')}`}</div>
        {error && <div className="ai-err">{error}</div>}
        {success && <div className="ai-ok">{success}</div>}
        <div className="gb-actions">
          <button onClick={onClose}>{t('common.cancel')}</button>
          <button className="ok" disabled={busy !== null} onClick={test}>
            {busy === 'test' ? t('ai.testing') : t('ai.test')}
          </button>
          <button className="ok" disabled={busy !== null} onClick={save}>
            {busy === 'save' ? t('ai.saving') : t('ai.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
