// Texts of the new-chat screen and the group editor.
export default {
  es: {
    chat: {
      chat_group_name: 'Nombre del grupo',
      chat_client_optional: 'Cliente (opcional)',
      chat_no_client: 'Sin cliente',
      search_external_user: 'Buscar en toda la plataforma',
      search_external_placeholder: 'Nombre o correo...',
      create_group: 'Crear grupo',
      edit_chat_leave_group: 'Salir del grupo',
    },
    plano: { description: 'Descripción', members: 'Miembros' },
  },
  'es-ES': {
    chat: {
      chat_group_name: 'Nombre del grupo',
      chat_client_optional: 'Cliente (opcional)',
      chat_no_client: 'Sin cliente',
      search_external_user: 'Buscar en toda la plataforma',
      search_external_placeholder: 'Nombre o correo...',
      create_group: 'Crear grupo',
      edit_chat_leave_group: 'Salir del grupo',
    },
    plano: { description: 'Descripción', members: 'Miembros' },
  },
  en: {
    chat: {
      chat_group_name: 'Group name',
      chat_client_optional: 'Client (optional)',
      chat_no_client: 'No client',
      search_external_user: 'Search across platform',
      search_external_placeholder: 'Name or email...',
      create_group: 'Create group',
      edit_chat_leave_group: 'Leave group',
    },
    plano: { description: 'Description', members: 'Members' },
  },
  it: {
    chat: {
      chat_group_name: 'Nome del gruppo',
      chat_client_optional: 'Cliente (facoltativo)',
      chat_no_client: 'Nessun cliente',
      search_external_user: 'Cerca in tutta la piattaforma',
      search_external_placeholder: 'Nome o email...',
      create_group: 'Crea gruppo',
      edit_chat_leave_group: 'Esci dal gruppo',
    },
    plano: { description: 'Descrizione', members: 'Membri' },
  },
  fr: {
    chat: {
      chat_group_name: 'Nom du groupe',
      chat_client_optional: 'Client (facultatif)',
      chat_no_client: 'Aucun client',
      search_external_user: 'Rechercher sur toute la plateforme',
      search_external_placeholder: 'Nom ou e-mail...',
      create_group: 'Créer le groupe',
      edit_chat_leave_group: 'Quitter le groupe',
    },
    plano: { description: 'Description', members: 'Membres' },
  },
  zh: {
    chat: {
      chat_group_name: '群组名称',
      chat_client_optional: '客户（可选）',
      chat_no_client: '无客户',
      search_external_user: '在整个平台搜索',
      search_external_placeholder: '姓名或邮箱...',
      create_group: '创建群组',
      edit_chat_leave_group: '退出群组',
    },
    plano: { description: '描述', members: '成员' },
  },
};
