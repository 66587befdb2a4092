// Texts of the message search that the frame does not carry.
export default {
  es: {
    chat: { search_all: 'Buscar en todos mis chats', search_go: 'Buscar', search_empty: 'No se encontraron mensajes' },
  },
  'es-ES': {
    chat: {
      search_all: 'Buscar en todos mis chats',
      search_go: 'Buscar',
      search_empty: 'No se han encontrado mensajes',
    },
  },
  en: { chat: { search_all: 'Search all my chats', search_go: 'Search', search_empty: 'No messages found' } },
  it: {
    chat: { search_all: 'Cerca in tutte le mie chat', search_go: 'Cerca', search_empty: 'Nessun messaggio trovato' },
  },
  fr: {
    chat: {
      search_all: 'Rechercher dans toutes mes discussions',
      search_go: 'Rechercher',
      search_empty: 'Aucun message trouvé',
    },
  },
  zh: { chat: { search_all: '搜索我的所有聊天', search_go: '搜索', search_empty: '未找到消息' } },
};
