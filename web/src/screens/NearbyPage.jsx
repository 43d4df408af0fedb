import { useTranslation } from 'react-i18next';

// Placeholder screen; its full version mounts here with the same props.
export default function NearbyPage() {
  const { t } = useTranslation();
  return (
    <div className="tabpage">
      <div className="page-head">{t('nearby.title')}</div>
      <div className="placeholder" />
    </div>
  );
}
