// Texts of pins, reactions and forwarding that the frame does not carry.
export default {
  es: {
    chat: {
      labelPinned: 'Mensajes fijados',
      forwarded: 'Reenviado',
      reaction_toggle: 'Quitar mi reacción',
      reaction_add: 'Reaccionar',
      reaction_other: 'Otro emoji',
      forward: 'Reenviar',
      forward_choose: 'Elegí los chats',
      forward_send: 'Reenviar ahora',
    },
  },
  'es-ES': {
    chat: {
      labelPinned: 'Mensajes fijados',
      forwarded: 'Reenviado',
      reaction_toggle: 'Quitar mi reacción',
      reaction_add: 'Reaccionar',
      reaction_other: 'Otro emoji',
      forward: 'Reenviar',
      forward_choose: 'Elige los chats',
      forward_send: 'Reenviar ahora',
    },
  },
  en: {
    chat: {
      labelPinned: 'Pinned messages',
      forwarded: 'Forwarded',
      reaction_toggle: 'Remove my reaction',
      reaction_add: 'React',
      reaction_other: 'Other emoji',
      forward: 'Forward',
      forward_choose: 'Choose chats',
      forward_send: 'Forward now',
    },
  },
  it: {
    chat: {
      labelPinned: 'Messaggi fissati',
      forwarded: 'Inoltrato',
      reaction_toggle: 'Rimuovi la mia reazione',
      reaction_add: 'Reagisci',
      reaction_other: 'Altra emoji',
      forward: 'Inoltra',
      forward_choose: 'Scegli le chat',
      forward_send: 'Inoltra ora',
    },
  },
  fr: {
    chat: {
      labelPinned: 'Messages épinglés',
      forwarded: 'Transféré',
      reaction_toggle: 'Retirer ma réaction',
      reaction_add: 'Réagir',
      reaction_other: 'Autre emoji',
      forward: 'Transférer',
      forward_choose: 'Choisissez les discussions',
      forward_send: 'Transférer maintenant',
    },
  },
  zh: {
    chat: {
      labelPinned: '置顶消息',
      forwarded: '已转发',
      reaction_toggle: '移除我的回应',
      reaction_add: '回应',
      reaction_other: '其他表情',
      forward: '转发',
      forward_choose: '选择聊天',
      forward_send: '立即转发',
    },
  },
};
