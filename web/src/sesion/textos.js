// Texts of the session: a session that ended by itself or in another window, a credential
// store that cannot be used.
export default {
  es: {
    comun: {
      errorSessionEnded:
        'Tu sesión terminó en este equipo. Conservamos tus chats y los mensajes sin enviar. Entrá de nuevo con tu contraseña.',
      errorOtherAccount:
        'Otra cuenta entró en este equipo, así que esta ventana cerró tu sesión para no enviar nada en su nombre. Conservamos tus chats y los mensajes sin enviar. Entrá de nuevo con tu contraseña.',
      errorSignedOutElsewhere:
        'Tu sesión se cerró en otra ventana de este equipo, así que esta ventana también la cerró. Conservamos tus chats y los mensajes sin enviar. Entrá de nuevo con tu contraseña.',
      errorKeychain:
        'No pudimos usar el almacén de contraseñas del sistema: falta, está bloqueado o se canceló su desbloqueo. Lo guardado sigue intacto. Desbloquealo cuando te lo pida (si falta, pedí que lo instalen) y volvé a intentarlo.',
    },
  },
  'es-ES': {
    comun: {
      errorSessionEnded:
        'Tu sesión ha terminado en este equipo. Hemos guardado tus chats y los mensajes sin enviar. Vuelve a entrar con tu contraseña.',
      errorOtherAccount:
        'Otra cuenta ha entrado en este equipo, así que esta ventana ha cerrado tu sesión para no enviar nada en su nombre. Hemos guardado tus chats y los mensajes sin enviar. Vuelve a entrar con tu contraseña.',
      errorSignedOutElsewhere:
        'Tu sesión se ha cerrado en otra ventana de este equipo, así que esta ventana también la ha cerrado. Hemos guardado tus chats y los mensajes sin enviar. Vuelve a entrar con tu contraseña.',
      errorKeychain:
        'No hemos podido usar el almacén de contraseñas del sistema: falta, está bloqueado o se canceló su desbloqueo. Lo guardado sigue intacto. Desbloquéalo cuando te lo pida (si falta, pide que lo instalen) y vuelve a intentarlo.',
    },
  },
  en: {
    comun: {
      errorSessionEnded:
        'Your session on this device has ended. Your chats and unsent messages are kept. Sign in again with your password.',
      errorOtherAccount:
        'Another account signed in on this computer, so this window signed you out rather than send anything under it. Your chats and unsent messages are kept. Sign in again with your password.',
      errorSignedOutElsewhere:
        'Your session was ended in another window on this computer, so this window signed you out too. Your chats and unsent messages are kept. Sign in again with your password.',
      errorKeychain:
        'We couldn’t use the system’s password store: it is missing, locked, or unlocking it was cancelled. Saved data is safe. Unlock it when asked (if there is none, ask to have one installed) and try again.',
    },
  },
  it: {
    comun: {
      errorSessionEnded:
        'La sessione su questo dispositivo è terminata. Chat e messaggi non inviati sono conservati. Accedi di nuovo con la tua password.',
      errorOtherAccount:
        'Un altro account ha effettuato l’accesso su questo computer, quindi questa finestra ti ha disconnesso per non inviare nulla a suo nome. Chat e messaggi non inviati sono conservati. Accedi di nuovo con la tua password.',
      errorSignedOutElsewhere:
        'La sessione è stata chiusa in un’altra finestra di questo computer, quindi anche questa finestra ti ha disconnesso. Chat e messaggi non inviati sono conservati. Accedi di nuovo con la tua password.',
      errorKeychain:
        'Non è stato possibile usare l’archivio delle password del sistema: manca, è bloccato oppure lo sblocco è stato annullato. I dati salvati sono al sicuro. Sbloccalo quando ti viene chiesto (se manca, chiedi di installarlo) e riprova.',
    },
  },
  fr: {
    comun: {
      errorSessionEnded:
        'Votre session sur cet appareil a pris fin. Vos discussions et vos messages non envoyés sont conservés. Reconnectez-vous avec votre mot de passe.',
      errorOtherAccount:
        'Un autre compte s’est connecté sur cet ordinateur : cette fenêtre vous a donc déconnecté pour ne rien envoyer en son nom. Vos discussions et vos messages non envoyés sont conservés. Reconnectez-vous avec votre mot de passe.',
      errorSignedOutElsewhere:
        'Votre session a été fermée dans une autre fenêtre de cet ordinateur : cette fenêtre vous a donc déconnecté aussi. Vos discussions et vos messages non envoyés sont conservés. Reconnectez-vous avec votre mot de passe.',
      errorKeychain:
        'Impossible d’utiliser le trousseau de mots de passe du système : il est absent, verrouillé, ou son déverrouillage a été annulé. Les données enregistrées sont intactes. Déverrouillez-le lorsqu’il vous le demande (s’il est absent, demandez qu’on l’installe) et réessayez.',
    },
  },
  zh: {
    comun: {
      errorSessionEnded: '你在此设备上的登录已结束。聊天和未发送的消息都已保留。请输入密码重新登录。',
      errorOtherAccount:
        '另一个账号已在此电脑上登录，因此此窗口已将你退出，以免以该账号的名义发送任何内容。聊天和未发送的消息都已保留。请输入密码重新登录。',
      errorSignedOutElsewhere:
        '你的登录已在此电脑的另一个窗口中结束，因此此窗口也已将你退出。聊天和未发送的消息都已保留。请输入密码重新登录。',
      errorKeychain:
        '无法使用系统的密码存储：它不存在、已锁定，或解锁被取消。已保存的数据不受影响。请在提示时解锁（如果没有，请让管理员安装一个），然后重试。',
    },
  },
};
