import { useTranslation } from 'react-i18next';

// Where a poll's card stands in the list; the voting card itself belongs to the group screens.
export default function PollCardSlot({ pollId }) {
  const { t } = useTranslation();
  return (
    <div className="poll-slot" data-poll-id={pollId}>
      📊 {t('group.polls')}
    </div>
  );
}
