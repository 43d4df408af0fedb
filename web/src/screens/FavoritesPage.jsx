import { useTranslation } from 'react-i18next';

// Placeholder screen; its full version mounts here with the same props.
export default function FavoritesPage() {
  const { t } = useTranslation();
  return (
    <div className="tabpage">
      <div className="page-head">{t('fav.title')}</div>
      <div className="placeholder" />
    </div>
  );
}
